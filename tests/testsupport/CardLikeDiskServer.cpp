// A disk for the tests as a memory card's or a shared partition's is (vfat, exFAT): files of
// its own served from a backing folder, without hard links and without unnamed files, but
// renaming without replacing. A FUSE file system of the test's own:
//
//   card_like_disk <backing folder> <mount point>
//
// Runs in the foreground until it is unmounted or ended. Stopped (SIGSTOP), it answers
// nothing until continued, as a disk whose server stopped answering. Told SIGUSR1, it holds
// the next write into a copy the app is making (a ".kestrikbar-saving-" file that already
// holds data) once it has read it, as a device that stops half-way through a request does,
// until it is told SIGCONT; the rest of the disk goes on answering. It says on its output
// when it is set to hold one ("holding the next copy") and when it holds one ("holding a
// copy's write").

#define FUSE_USE_VERSION 31

#include <fuse.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

std::string backing;

std::string at(const char *path)
{
    return backing + path;
}

int result(int returned)
{
    return returned < 0 ? -errno : 0;
}

int getattrOf(const char *path, struct stat *status, fuse_file_info *file)
{
    return result(file ? ::fstat(int(file->fh), status) : ::lstat(at(path).c_str(), status));
}

int readFolder(const char *path, void *buffer, fuse_fill_dir_t fill, off_t, fuse_file_info *, fuse_readdir_flags)
{
    DIR *folder = ::opendir(at(path).c_str());
    if (!folder) {
        return -errno;
    }
    while (const dirent *entry = ::readdir(folder)) {
        struct stat status {};
        status.st_ino = entry->d_ino;
        status.st_mode = mode_t(DTTOIF(entry->d_type));
        if (fill(buffer, entry->d_name, &status, 0, fuse_fill_dir_flags(0)) != 0) {
            break;
        }
    }
    ::closedir(folder);
    return 0;
}

int makeFolder(const char *path, mode_t mode)
{
    return result(::mkdir(at(path).c_str(), mode));
}

int removeFile(const char *path)
{
    return result(::unlink(at(path).c_str()));
}

int removeFolder(const char *path)
{
    return result(::rmdir(at(path).c_str()));
}

int renameFile(const char *from, const char *to, unsigned int flags)
{
    // These disks rename without replacing, and exchange nothing.
    if ((flags & ~unsigned(RENAME_NOREPLACE)) != 0) {
        return -EINVAL;
    }
    return result(::renameat2(AT_FDCWD, at(from).c_str(), AT_FDCWD, at(to).c_str(), flags));
}

// Their file systems have no hard links, nor symbolic ones.
int refuseLink(const char *, const char *)
{
    return -EPERM;
}

int changeMode(const char *path, mode_t mode, fuse_file_info *)
{
    return result(::chmod(at(path).c_str(), mode));
}

int changeOwner(const char *, uid_t, gid_t, fuse_file_info *)
{
    return 0;
}

int truncateFile(const char *path, off_t size, fuse_file_info *file)
{
    return result(file ? ::ftruncate(int(file->fh), size) : ::truncate(at(path).c_str(), size));
}

int setTimes(const char *path, const timespec times[2], fuse_file_info *)
{
    return result(::utimensat(AT_FDCWD, at(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}

int createFile(const char *path, mode_t mode, fuse_file_info *file)
{
    const int fd = ::open(at(path).c_str(), file->flags | O_CLOEXEC, mode);
    if (fd < 0) {
        return -errno;
    }
    file->fh = std::uint64_t(fd);
    return 0;
}

int openFile(const char *path, fuse_file_info *file)
{
    const int fd = ::open(at(path).c_str(), file->flags | O_CLOEXEC);
    if (fd < 0) {
        return -errno;
    }
    file->fh = std::uint64_t(fd);
    return 0;
}

int readFile(const char *, char *buffer, size_t size, off_t offset, fuse_file_info *file)
{
    const ssize_t read = ::pread(int(file->fh), buffer, size, offset);
    return read < 0 ? -errno : int(read);
}

// Set by SIGUSR1: the next write into a copy under way is held.
std::atomic<bool> holdNextCopy{false};
// Each SIGCONT puts a byte into it; a held write reads one to go on.
int letGo[2] = {-1, -1};

void say(const char *line)
{
    // From a signal's handler as well: one write, no buffer.
    (void)!::write(STDOUT_FILENO, line, std::strlen(line));
}

void onHoldAsked(int)
{
    holdNextCopy = true;
    say("holding the next copy\n");
}

void onContinued(int)
{
    const char byte = 1;
    (void)!::write(letGo[1], &byte, 1);
}

// Whether `path` is a copy the app names only once it is whole.
bool isCopyUnderWay(const char *path)
{
    const char *name = std::strrchr(path, '/');
    return std::strncmp(name ? name + 1 : path, ".kestrikbar-saving-", 19) == 0;
}

// Waits, inside the request, for the next SIGCONT; one that came before is not it.
void holdUntilContinued()
{
    char byte = 0;
    pollfd waiting{letGo[0], POLLIN, 0};
    while (::poll(&waiting, 1, 0) == 1) {
        (void)!::read(letGo[0], &byte, 1);
    }
    say("holding a copy's write\n");
    while (::read(letGo[0], &byte, 1) < 0 && errno == EINTR) {
    }
}

int writeFile(const char *path, const char *buffer, size_t size, off_t offset, fuse_file_info *file)
{
    if (offset > 0 && isCopyUnderWay(path) && holdNextCopy.exchange(false)) {
        holdUntilContinued();
    }
    const ssize_t written = ::pwrite(int(file->fh), buffer, size, offset);
    return written < 0 ? -errno : int(written);
}

int flushFile(const char *, fuse_file_info *)
{
    return 0;
}

int releaseFile(const char *, fuse_file_info *file)
{
    ::close(int(file->fh));
    return 0;
}

int syncFile(const char *, int dataOnly, fuse_file_info *file)
{
    return result(dataOnly ? ::fdatasync(int(file->fh)) : ::fsync(int(file->fh)));
}

int syncFolder(const char *, int, fuse_file_info *)
{
    return 0;
}

int diskFacts(const char *path, struct statvfs *facts)
{
    return result(::statvfs(at(path).c_str(), facts));
}

int checkAccess(const char *path, int mode)
{
    return result(::access(at(path).c_str(), mode));
}

void *begin(fuse_conn_info *, fuse_config *config)
{
    // Every look goes to the server: a stopped server stops it.
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    config->use_ino = 1;
    return nullptr;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 3) {
        std::fputs("usage: card_like_disk <backing folder> <mount point>\n", stderr);
        return 2;
    }
    backing = argv[1];
    // Ends with the test that started it, however that ends: a mount in a namespace nobody
    // sees any more would keep it running.
    const pid_t test = ::getppid();
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != test) {
        return 1;
    }
    // The workers of the file system block every signal: the handlers run in the main thread.
    if (::pipe2(letGo, O_CLOEXEC) != 0 || ::fcntl(letGo[1], F_SETFL, O_NONBLOCK) != 0) {
        return 1;
    }
    struct sigaction action {};
    action.sa_flags = SA_RESTART;
    action.sa_handler = onHoldAsked;
    ::sigaction(SIGUSR1, &action, nullptr);
    action.sa_handler = onContinued;
    ::sigaction(SIGCONT, &action, nullptr);
    fuse_operations operations{};
    operations.getattr = getattrOf;
    operations.readdir = readFolder;
    operations.mkdir = makeFolder;
    operations.unlink = removeFile;
    operations.rmdir = removeFolder;
    operations.rename = renameFile;
    operations.link = refuseLink;
    operations.symlink = refuseLink;
    operations.chmod = changeMode;
    operations.chown = changeOwner;
    operations.truncate = truncateFile;
    operations.utimens = setTimes;
    operations.create = createFile;
    operations.open = openFile;
    operations.read = readFile;
    operations.write = writeFile;
    operations.flush = flushFile;
    operations.release = releaseFile;
    operations.fsync = syncFile;
    operations.fsyncdir = syncFolder;
    operations.statfs = diskFacts;
    operations.access = checkAccess;
    operations.init = begin;
    char program[] = "card_like_disk";
    char foreground[] = "-f";
    char options[] = "-ofsname=kestrik-test-card,subtype=card";
    char *arguments[] = {program, foreground, options, argv[2], nullptr};
    return fuse_main(4, arguments, &operations, nullptr);
}
