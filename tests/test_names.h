// Test names: the one name generator for INSTANTIATE_TEST_SUITE_P, so CTest names are readable and stay the same.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <string_view>

namespace ruvelo::testing {

// `label` as a gtest name, which takes only letters, digits and '_': a '-'
// before a digit becomes "minus" ("level -3" -> "level_minus3"), and every
// other run of characters gtest refuses becomes one '_'.
inline std::string TestName(std::string_view label) {
    std::string name;
    bool gap = false;  // characters gtest refuses since the last piece
    auto separate = [&] {
        if (gap && !name.empty() && name.back() != '_') name += '_';
        gap = false;
    };
    for (std::size_t i = 0; i < label.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(label[i]);
        if (std::isalnum(c) || c == '_') {
            if (c != '_') separate();
            gap = false;
            name += char(c);
        } else if (c == '-' && i + 1 < label.size() && std::isdigit(static_cast<unsigned char>(label[i + 1]))) {
            gap = true;
            separate();
            name += "minus";
        } else {
            gap = true;
        }
    }
    return name;
}

// Names each case by `label` applied to its parameter: a member pointer
// (&Case::name) or a function returning text. gtest refuses two cases of
// one instantiation with the same name, so the labels must differ.
//     INSTANTIATE_TEST_SUITE_P(Pictures, GoldenStreams, ::testing::ValuesIn(kCases), NamedBy(&GoldenCase::name));
//     INSTANTIATE_TEST_SUITE_P(..., NamedBy([](const DcCase& c) { return "dc " + std::to_string(c.difference); }));
template <class Label>
auto NamedBy(Label label) {
    return [label](const auto& info) { return TestName(std::invoke(label, info.param)); };
}

}  // namespace ruvelo::testing
