// The nobody user for permission tests: this process's effective ids for a scope, or a child program's ids.
#pragma once

#include <grp.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace ruvelo::testing {

inline constexpr uid_t kNobody = 65534;

// Root passes every permission check, so as root the scope runs with
// nobody's effective user, group and no other groups; any other user is
// checked already and stays as it is.
class AsNobody {
public:
    AsNobody() {
        if (::geteuid() != 0) return;
        groups_.resize(std::size_t(::getgroups(0, nullptr)));
        groups_.resize(std::size_t(::getgroups(int(groups_.size()), groups_.data())));
        const gid_t nobody = kNobody;
        switched_ = true;
        ok_ = ::setgroups(1, &nobody) == 0 && ::setegid(kNobody) == 0 && ::seteuid(kNobody) == 0;
    }
    ~AsNobody() {
        if (!switched_) return;
        // Root's own ids first: only root may set the groups back.
        if (::seteuid(0) == 0 && ::setegid(0) == 0) ::setgroups(groups_.size(), groups_.data());
    }
    AsNobody(const AsNobody&) = delete;
    AsNobody& operator=(const AsNobody&) = delete;

    // False when the switch failed and the scope still runs as root.
    bool Ok() const { return ok_; }

private:
    std::vector<gid_t> groups_;
    bool switched_ = false;
    bool ok_ = true;
};

// What to put before a command to run it as nobody: nothing unless this
// process is root.
inline std::vector<std::string> AsNobodyCommand() {
    if (::geteuid() != 0) return {};
    return {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
}

}  // namespace ruvelo::testing
