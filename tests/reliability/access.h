#pragma once

// Permission bits bind only a process without the override privileges root has. Under root
// (as in CI) the permission cases still run: the converter is started as the unprivileged
// "nobody" user, and the window's own process takes nobody's identity for the one command,
// keeping root as its saved identity to return to.

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

namespace glyphcast::reliability {

struct Identity {
    uid_t uid;
    gid_t gid;
};

// nobody's identity, when this process runs as root and such a user exists.
inline std::optional<Identity> UnprivilegedIdentity() {
    if (::geteuid() != 0) return std::nullopt;
    const passwd* user = ::getpwnam("nobody");
    if (user == nullptr || user->pw_uid == 0) return std::nullopt;
    return Identity{user->pw_uid, user->pw_gid};
}

// Whether the permission bits of a file bind whoever opens it: true for an unprivileged
// process, and for root when it can run the case as nobody.
inline bool PermissionCasesCanRun(std::string* why) {
    if (::geteuid() != 0 || UnprivilegedIdentity()) return true;
    *why = "running as root without a \"nobody\" user, so permission bits do not bind";
    return false;
}

// Takes nobody's identity for a scope, with root kept as the saved identity, and returns to
// root afterwards. Does nothing when the process is not root.
class AsUnprivileged {
  public:
    explicit AsUnprivileged(bool wanted = true) {
        const std::optional<Identity> nobody = UnprivilegedIdentity();
        if (!wanted || !nobody) return;
        changed_ = true;
        // The group first: once the user is nobody, the group can no longer be changed.
        active_ = ::setgroups(0, nullptr) == 0 && ::setresgid(nobody->gid, nobody->gid, 0) == 0 &&
                  ::setresuid(nobody->uid, nobody->uid, 0) == 0;
    }
    ~AsUnprivileged() {
        if (!changed_) return;
        // The saved identity 0 lets the user go back first, and root may then restore the rest.
        (void)::setresuid(0, 0, 0);
        (void)::setresgid(0, 0, 0);
        const gid_t root = 0;
        (void)::setgroups(1, &root);
    }
    AsUnprivileged(const AsUnprivileged&) = delete;
    AsUnprivileged& operator=(const AsUnprivileged&) = delete;

    bool active() const { return active_; }

  private:
    bool changed_ = false;
    bool active_ = false;
};

// Gives a path to nobody (when running as root), so that an unprivileged run can use it.
inline void GiveToUnprivileged(const std::filesystem::path& path) {
    if (const std::optional<Identity> nobody = UnprivilegedIdentity()) {
        (void)::chown(path.c_str(), nobody->uid, nobody->gid);
    }
}

}  // namespace glyphcast::reliability
