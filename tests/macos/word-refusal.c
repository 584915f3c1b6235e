// word-refusal FOLDER PID: macOS's privacy refusal of another application's container, for the
// simulated Mac. Mounts over FOLDER a file system that answers whether a path exists below it,
// with the attributes of what is really there, and refuses everything else with EPERM
// ("Operation not permitted"): reading a file or a link, listing a folder, entering it, writing,
// creating, removing, renaming, changing modes or times. It returns once the mount stands, goes
// on in the background, and unmounts and ends when process PID has ended.
//
// As root, in the private mount namespace of one command of the simulated Mac (tests/macos/
// mac-bash), so that only that command and its children are refused: the fake Word and the
// test itself, outside that namespace, see the folder as it is. Root passes every permission
// bit, and the immutable flag leaves reads alone: only a file system of its own refuses root.
#define FUSE_USE_VERSION 35
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <fuse_lowlevel.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// The folder as it was before the mount hid it; every answer about existence comes from here.
static int under = -1;

static const char* rel(const char* path) {
  while (*path == '/') path++;
  return *path ? path : ".";
}

static int refuse_getattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
  (void)fi;
  if (fstatat(under, rel(path), st, AT_SYMLINK_NOFOLLOW) == -1) return -errno;
  return 0;
}

// Whether a path exists is answered, and a folder may be entered (as cd does on the Mac: the
// refusal comes with the listing); whether a path may be read, written or run is refused.
static int refuse_access(const char* path, int mask) {
  struct stat st;
  if (mask == F_OK) return 0;
  if (mask == X_OK && fstatat(under, rel(path), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) return 0;
  return -EPERM;
}

// No extended attributes are shown; none can be set or removed.
static int refuse_getxattr(const char* path, const char* name, char* value, size_t size) {
  (void)path, (void)name, (void)value, (void)size;
  return -ENODATA;
}

static int refuse_listxattr(const char* path, char* list, size_t size) {
  (void)path, (void)list, (void)size;
  return 0;
}

static int refuse_path(const char* path) {
  (void)path;
  return -EPERM;
}

static int refuse_readlink(const char* p, char* b, size_t n) { (void)b, (void)n; return refuse_path(p); }
static int refuse_mknod(const char* p, mode_t m, dev_t d) { (void)m, (void)d; return refuse_path(p); }
static int refuse_mkdir(const char* p, mode_t m) { (void)m; return refuse_path(p); }
static int refuse_two(const char* a, const char* b) { (void)b; return refuse_path(a); }
static int refuse_rename(const char* a, const char* b, unsigned int f) { (void)b, (void)f; return refuse_path(a); }
static int refuse_chmod(const char* p, mode_t m, struct fuse_file_info* fi) { (void)m, (void)fi; return refuse_path(p); }
static int refuse_chown(const char* p, uid_t u, gid_t g, struct fuse_file_info* fi) {
  (void)u, (void)g, (void)fi;
  return refuse_path(p);
}
static int refuse_truncate(const char* p, off_t n, struct fuse_file_info* fi) { (void)n, (void)fi; return refuse_path(p); }
static int refuse_open(const char* p, struct fuse_file_info* fi) { (void)fi; return refuse_path(p); }
static int refuse_create(const char* p, mode_t m, struct fuse_file_info* fi) { (void)m, (void)fi; return refuse_path(p); }
static int refuse_utimens(const char* p, const struct timespec tv[2], struct fuse_file_info* fi) {
  (void)tv, (void)fi;
  return refuse_path(p);
}
static int refuse_setxattr(const char* p, const char* n, const char* v, size_t s, int f) {
  (void)n, (void)v, (void)s, (void)f;
  return refuse_path(p);
}
static int refuse_removexattr(const char* p, const char* n) { (void)n; return refuse_path(p); }

// Nothing is cached: what the fake Word or a test changes outside shows at once.
static void* refuse_init(struct fuse_conn_info* conn, struct fuse_config* cfg) {
  (void)conn;
  cfg->entry_timeout = 0;
  cfg->negative_timeout = 0;
  cfg->attr_timeout = 0;
  cfg->use_ino = 0;
  return NULL;
}

static const struct fuse_operations ops = {
    .getattr = refuse_getattr,
    .readlink = refuse_readlink,
    .mknod = refuse_mknod,
    .mkdir = refuse_mkdir,
    .unlink = refuse_path,
    .rmdir = refuse_path,
    .symlink = refuse_two,
    .rename = refuse_rename,
    .link = refuse_two,
    .chmod = refuse_chmod,
    .chown = refuse_chown,
    .truncate = refuse_truncate,
    .open = refuse_open,
    .setxattr = refuse_setxattr,
    .getxattr = refuse_getxattr,
    .listxattr = refuse_listxattr,
    .removexattr = refuse_removexattr,
    .opendir = refuse_open,
    .init = refuse_init,
    .access = refuse_access,
    .create = refuse_create,
    .utimens = refuse_utimens,
};

static int die(const char* what, const char* detail) {
  fprintf(stderr, "stand-in: word-refusal: %s: %s\n", what, detail);
  return 64;
}

// serve: answers requests until the watched process or the mount has ended.
static void serve(struct fuse_session* se, int watched) {
  struct fuse_buf buf = {0};
  struct pollfd fds[2] = {{.fd = fuse_session_fd(se), .events = POLLIN}, {.fd = watched, .events = POLLIN}};
  for (;;) {
    if (poll(fds, 2, -1) == -1) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents) break;
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) break;
    if (fds[0].revents & POLLIN) {
      int got = fuse_session_receive_buf(se, &buf);
      if (got == -EINTR) continue;
      if (got <= 0) break;
      fuse_session_process_buf(se, &buf);
    }
  }
  free(buf.mem);
}

int main(int argc, char** argv) {
  if (argc != 3) return die("usage", "word-refusal FOLDER PID");
  // The background part holds nothing of its caller's open files beyond the standard three
  // (then the null device): a test runner that waits for its descriptors is not held up.
  close_range(3, ~0U, 0);
  const char* folder = argv[1];
  char* end = NULL;
  long pid = strtol(argv[2], &end, 10);
  if (!*argv[2] || *end || pid <= 0) return die("not a process id", argv[2]);
  under = open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (under == -1) return die(folder, strerror(errno));
  int watched = (int)syscall(SYS_pidfd_open, (pid_t)pid, 0);
  if (watched == -1) return die(argv[2], strerror(errno));

  char* args[] = {argv[0], "-o", "fsname=word-refused,subtype=word-refused", NULL};
  struct fuse_args fargs = FUSE_ARGS_INIT(3, args);
  struct fuse* fs = fuse_new(&fargs, &ops, sizeof ops, NULL);
  if (!fs) return die(folder, "the file system could not be made");
  if (fuse_mount(fs, folder) != 0) {
    fuse_destroy(fs);
    return die(folder, "could not be mounted over");
  }
  // The caller goes on once the mount stands; the file system is served in the background.
  if (fuse_daemonize(0) != 0) {
    fuse_unmount(fs);
    fuse_destroy(fs);
    return die(folder, "could not go on in the background");
  }
  serve(fuse_get_session(fs), watched);
  fuse_unmount(fs);
  fuse_destroy(fs);
  return 0;
}
