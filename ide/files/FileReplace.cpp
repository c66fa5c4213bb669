#include "FileReplace.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace zelkor::files {

namespace {

// The few steps that differ between POSIX and Windows.
#ifdef _WIN32
using WriteCount = int;

int makeTemp(std::string &pattern)
{
    // _mktemp_s only names the file; O_EXCL makes the creation ours. Each
    // name is tried once per letter the pattern allows.
    for (int attempt = 0; attempt < 26; ++attempt) {
        std::string name = pattern;
        if (::_mktemp_s(name.data(), name.size() + 1) != 0)
            return -1;
        int fd = ::_open(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd >= 0) {
            pattern = name;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

void keepMode(int, const std::string &) {}  // the new file gets the usual attributes

int syncFile(int fd) { return ::_commit(fd); }

std::string resolvedPath(const std::string &path) { return path; }  // no symbolic links followed

bool hardLink(const std::string &from, const std::string &to)
{
    return ::CreateHardLinkA(to.c_str(), from.c_str(), nullptr) != 0;
}

std::string systemText(DWORD code)
{
    char *text = nullptr;
    DWORD n = ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                   FORMAT_MESSAGE_IGNORE_INSERTS,
                               nullptr, code, 0, reinterpret_cast<char *>(&text), 0, nullptr);
    std::string result = n && text ? std::string(text, n) : "error " + std::to_string(code);
    if (text)
        ::LocalFree(text);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' '))
        result.pop_back();
    return result;
}

// rename() of the C library refuses an existing target there.
bool renameOver(const std::string &from, const std::string &to, std::string &error)
{
    if (::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    error = systemText(::GetLastError());
    return false;
}
#else
using WriteCount = ssize_t;

int makeTemp(std::string &pattern) { return ::mkstemp(pattern.data()); }

// mkstemp creates 0600; keep the mode of the file being replaced, else the usual 0666 & ~umask.
void keepMode(int fd, const std::string &path)
{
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
}

int syncFile(int fd) { return ::fsync(fd); }

// A link is kept: its target's content is what gets replaced.
std::string resolvedPath(const std::string &path)
{
    std::string target = path;
    if (char *real = ::realpath(path.c_str(), nullptr)) {
        target = real;
        std::free(real);
    }
    return target;
}

bool hardLink(const std::string &from, const std::string &to) { return ::link(from.c_str(), to.c_str()) == 0; }

bool renameOver(const std::string &from, const std::string &to, std::string &error)
{
    if (::rename(from.c_str(), to.c_str()) == 0)
        return true;
    error = std::strerror(errno);
    return false;
}
#endif

// Writes the new content into a fresh file in the same folder (rename needs the
// same file system) and returns its name, or an empty name with `error` set.
std::string writeBeside(const std::string &path, std::string_view bytes, std::string &error)
{
    if (path.empty() || path.find('\0') != std::string::npos) {
        error = std::strerror(ENOENT);
        return {};
    }
    std::string temp = path + ".XXXXXX";
    int fd = makeTemp(temp);
    if (fd < 0) {
        error = std::strerror(errno);
        return {};
    }
    keepMode(fd, path);

    const char *p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        WriteCount n = ::write(fd, p, unsigned(std::min<size_t>(left, 1u << 30)));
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
    if (syncFile(fd) != 0 && errno != EINVAL && errno != EROFS) {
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
    std::vector<std::string> targets;
    for (const auto &file : files)
        targets.push_back(resolvedPath(file.first));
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
        int fd = makeTemp(backup);
        if (fd < 0)
            continue;
        ::close(fd);
        ::unlink(backup.c_str());
        if (hardLink(targets[i], backup))
            backups[i] = std::move(backup);
    }
    auto dropBackups = [&] {
        for (const std::string &b : backups)
            if (!b.empty())
                ::unlink(b.c_str());
    };
    for (size_t i = 0; i < files.size(); ++i) {
        if (!renameOver(temps[i], targets[i], error)) {
            failedPath = files[i].first;
            for (size_t j = 0; j < i; ++j) {
                std::string ignored;
                if (!backups[j].empty())
                    renameOver(backups[j], targets[j], ignored);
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
