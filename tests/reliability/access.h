#pragma once

// Permission bits bind only a process without the override privileges root has. Under root
// (as in CI) the permission cases still run: the converter is started as the unprivileged
// "nobody" user, and the window's own process takes nobody's identity for the one command,
// keeping root as its saved identity to return to. nobody must then be able to reach what
// the case uses; a checkout inside a folder only root may enter (a clone under /root) keeps
// the built converter out of its reach, so the cases run a copy from a folder nobody can
// enter, or skip saying why.

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

// Whether nobody may use path as asked (R_OK, W_OK, X_OK, or F_OK to reach it at all). The
// kernel judges every folder on the way, so a child takes nobody's identity and asks it.
// Without root there is no one else to ask for, and the answer is yes.
inline bool UnprivilegedCanUse(const std::filesystem::path& path, int how) {
    const std::optional<Identity> nobody = UnprivilegedIdentity();
    if (!nobody) return true;
    const pid_t child = ::fork();
    if (child == 0) {
        const bool became = ::setgroups(0, nullptr) == 0 && ::setgid(nobody->gid) == 0 &&
                            ::setuid(nobody->uid) == 0;
        ::_exit(became && ::access(path.c_str(), how) == 0 ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Whether the permission bits of a file bind whoever opens it: true for an unprivileged
// process, and for root when it can run the case as nobody and nobody can reach each of the
// folders the case works in.
inline bool PermissionCasesCanRun(std::string* why,
                                  const std::vector<std::filesystem::path>& folders = {}) {
    if (::geteuid() != 0) return true;
    if (!UnprivilegedIdentity()) {
        *why = "running as root without a \"nobody\" user, so permission bits do not bind";
        return false;
    }
    for (const std::filesystem::path& folder : folders) {
        if (!UnprivilegedCanUse(folder, X_OK)) {
            *why = "the unprivileged user \"nobody\" cannot enter " + folder.string() +
                   " (a folder on the way is closed to other users)";
            return false;
        }
    }
    return true;
}

// A program nobody can run: the program itself when nobody can reach it, otherwise a copy in
// a temporary folder of mode 755, removed when the process ends. Empty, with the reason in
// *why, when neither works.
inline std::filesystem::path ProgramForUnprivileged(const std::filesystem::path& program,
                                                    std::string* why) {
    if (UnprivilegedCanUse(program, X_OK)) return program;
    // One copy per process, removed at exit.
    struct Copy {
        std::filesystem::path folder;
        std::filesystem::path program;
        ~Copy() {
            std::error_code ignored;
            if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
        }
    };
    static Copy copy;
    if (copy.program.empty()) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "glyphcast-program-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr || ::chmod(pattern.c_str(), 0755) != 0) {
            *why = "could not make a folder for a copy of " + program.string();
            return {};
        }
        copy.folder = pattern;
        const std::filesystem::path target = copy.folder / program.filename();
        std::error_code error;
        std::filesystem::copy_file(program, target, error);
        if (error || ::chmod(target.c_str(), 0755) != 0) {
            *why = "could not copy " + program.string() + " to " + copy.folder.string();
            return {};
        }
        copy.program = target;
    }
    if (!UnprivilegedCanUse(copy.program, X_OK)) {
        *why = "the unprivileged user \"nobody\" can reach neither " + program.string() +
               " nor its copy in " + copy.folder.string();
        return {};
    }
    return copy.program;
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
