// Result: a value, or the sentence that tells the user why there is none.
#pragma once

#include <concepts>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace ruvelo {

// Why there is no value, for the user: "width 20 is not a multiple of 16 at byte 4".
struct Failure {
    std::string error;
};

// What the decoder and the picture readers give back. Which of the two it
// holds says whether the call succeeded; no text, empty or not, stands for
// success. Functions return a value or a Failure{...} and either converts.
template <typename T>
class Result {
public:
    // Anything the value can be made from: a std::unique_ptr to a derived class for one to its base.
    template <typename U>
        requires(!std::same_as<std::remove_cvref_t<U>, Result> && !std::same_as<std::remove_cvref_t<U>, Failure> &&
                 std::constructible_from<T, U &&>)
    Result(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}
    Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}

    bool Ok() const { return state_.index() == 0; }

    // Only when Ok().
    T& Value() { return std::get<0>(state_); }
    const T& Value() const { return std::get<0>(state_); }
    T* operator->() { return &Value(); }
    const T* operator->() const { return &Value(); }

    // Only when not Ok().
    const std::string& Error() const { return std::get<1>(state_); }

private:
    std::variant<T, std::string> state_;
};

}  // namespace ruvelo
