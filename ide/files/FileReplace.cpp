#include "FileReplace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelkor::files {

namespace {

// Writes the new content into a fresh file in the same folder (rename needs the
// same file system) and returns its name, or an empty name with `error` set.
std::string writeBeside(const std::string &path, std::string_view bytes, std::string &error)
{
    if (path.empty() || path.find('\0') != std::string::npos) {
        error = std::strerror(ENOENT);
        return {};
    }
    std::string temp = path + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        error = std::strerror(errno);
        return {};
    }
    // mkstemp creates 0600; keep the mode of the file being replaced, else the usual 0666 & ~umask.
    struct stat st;
    mode_t mode;
    if (::stat(path.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);

    const char *p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = std::strerror(errno);
            ::close(fd);
            ::unlink(temp.c_str());
            return {};
        }
        p += n;
        left -= size_t(n);
    }
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
        error = std::strerror(errno);
        ::close(fd);
        ::unlink(temp.c_str());
        return {};
    }
    if (::close(fd) != 0) {
        error = std::strerror(errno);
        ::unlink(temp.c_str());
        return {};
    }
    return temp;
}

}  // namespace

bool replaceFile(const std::string &path, std::string_view bytes, std::string &error)
{
    std::string failed;
    return replaceFiles({{path, std::string(bytes)}}, error, failed);
}

bool replaceFiles(const std::vector<std::pair<std::string, std::string>> &files, std::string &error,
                  std::string &failedPath)
{
    std::vector<std::string> temps;
    // A link is kept: its target's content is what gets replaced.
    std::vector<std::string> targets;
    for (const auto &file : files) {
        std::string target = file.first;
        if (char *real = ::realpath(file.first.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
        targets.push_back(std::move(target));
    }
    auto discard = [&] {
        for (const std::string &t : temps)
            ::unlink(t.c_str());
    };
    // Only regular files are replaced: a directory (or a device) in the way
    // would fail the rename after earlier files of the group were replaced.
    for (size_t i = 0; i < files.size(); ++i) {
        struct stat st;
        if (::stat(targets[i].c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            error = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file";
            failedPath = files[i].first;
            return false;
        }
    }
    for (size_t i = 0; i < files.size(); ++i) {
        std::string temp = writeBeside(targets[i], files[i].second, error);
        if (temp.empty()) {
            failedPath = files[i].first;
            discard();
            return false;
        }
        temps.push_back(std::move(temp));
    }
    // Old contents stay reachable under a second name until the whole group is
    // in place, so a rename that still fails can put the earlier ones back.
    std::vector<std::string> backups(files.size());
    std::vector<bool> existed(files.size());
    for (size_t i = 0; i < files.size(); ++i)
        existed[i] = ::access(targets[i].c_str(), F_OK) == 0;
    for (size_t i = 0; i < files.size() && files.size() > 1; ++i) {
        if (!existed[i])
            continue;
        std::string backup = targets[i] + ".old.XXXXXX";
        int fd = ::mkstemp(backup.data());
        if (fd < 0)
            continue;
        ::close(fd);
        ::unlink(backup.c_str());
        if (::link(targets[i].c_str(), backup.c_str()) == 0)
            backups[i] = std::move(backup);
    }
    auto dropBackups = [&] {
        for (const std::string &b : backups)
            if (!b.empty())
                ::unlink(b.c_str());
    };
    for (size_t i = 0; i < files.size(); ++i) {
        if (::rename(temps[i].c_str(), targets[i].c_str()) != 0) {
            error = std::strerror(errno);
            failedPath = files[i].first;
            for (size_t j = 0; j < i; ++j) {
                if (!backups[j].empty())
                    ::rename(backups[j].c_str(), targets[j].c_str());
                else if (!existed[j])
                    ::unlink(targets[j].c_str());
                backups[j].clear();
            }
            temps.erase(temps.begin(), temps.begin() + std::ptrdiff_t(i));
            discard();
            dropBackups();
            return false;
        }
    }
    dropBackups();
    return true;
}

}  // namespace zelkor::files
