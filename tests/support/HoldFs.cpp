/*
 * An in-memory FUSE file system for tests: the test builds a tree of folders and files, and a pool
 * of threads serves the kernel's requests from that tree under one mutex. Lookups and getattrs are
 * counted per path and opendirs per folder, and each kind can be held until released or delayed by
 * some milliseconds. Blocked records how many threads wait at each path, so WaitUntilHeld can tell
 * a test that a request has reached its hold. Mount tries fusermount3 with auto_unmount and then
 * without it, routes the connection's traffic through IoRead and IoWritev to ask for parallel
 * directory operations, and starts two serving threads that add more as they get held. Unmount
 * releases every wait, wakes and joins the threads, then unmounts; the destructor calls it.
 */
#include "tests/support/HoldFs.h"

// Selects the libfuse API level that the low-level calls below are written against.
#define FUSE_USE_VERSION 312
#include <errno.h>
#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <linux/fuse.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tests/support/TestEnv.h"

namespace {

// libfuse reports why a mount failed through its log; while mounting, the text is kept for
// Why(). The log function is global to libfuse, so mounts take turns.
std::mutex gMountLogMutex;
// Cleared at the start of each attempt in MountSession and read there while gMountLogMutex is
// held, so a Why() text carries only that attempt's messages.
std::string gMountLog;

// Each message goes through a 512-byte buffer, and vsnprintf cuts longer ones. The level is
// ignored, so every message of an attempt is appended and they run together in order.
void KeepMountLog(enum fuse_log_level, const char* fmt, va_list ap) {
  char text[512];
  vsnprintf(text, sizeof text, fmt, ap);
  gMountLog += text;
}

// Strips trailing newlines and spaces so the log fits inside the Why() sentence, e.g. "abc \n"
// becomes "abc".
std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// "a/b/c" gives "a/b", and a top-level "a" gives "", the root's path. StatRequest and StatsIn rely
// on this to key by the containing folder.
std::string Parent(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The root's path is "", so its children get "name" rather than "/name", matching the form Rel
// produces.
std::string Join(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + '/' + name;
}

}  // namespace

// Holds the tree, the counts, holds and delays, and the session. The content fields are touched
// only under Mutex, and the pool fields only under PoolMutex.
struct THoldFs::TImpl {
  // Nodes are never freed while TImpl lives: removal only detaches a node and marks it, so every
  // inode number handed to the kernel stays a valid index into Nodes.
  struct TNode {
    // The node's index in Nodes, which is also the inode number the kernel sees.
    fuse_ino_t Ino = 0;
    std::string Path;  // relative; "" for the root
    std::string Name;
    // Null only for the root; Detach returns early on a null parent, so the root is never removed.
    TNode* ParentNode = nullptr;
    bool Folder = false;
    // Set by Detach on a node and its whole subtree. Live then refuses the inode, so a kernel
    // still holding it gets ENOENT.
    bool Removed = false;
    // Used for files only; Attr reports 4096 for folders.
    int64_t Size = 0;
    int64_t Mtime = kDefaultTime;
    // Kept by NewChild and Detach, so that Attr can give st_nlink as 2 + Subfolders.
    int Subfolders = 0;
    // Ordered by name, so listings come out sorted and Ensure can use lower_bound as an insert
    // hint.
    std::map<std::string, TNode*> Children;
  };

  // What a listing hands out: taken when the listing starts reading, so that it shows the
  // content as it is once any hold is released.
  struct TDirHandle {
    // One entry of a listing's snapshot, copied out of the tree so it outlives changes to it.
    struct TEntry {
      std::string Name;
      fuse_ino_t Ino;
      mode_t Mode;
    };
    // Filled at offset 0. Each readdir offset is an index into this vector plus one, so a listing
    // spread over several readdirs stays consistent while the tree changes.
    std::vector<TEntry> Entries;
  };

  // Read by Counts; the constructor sets it before Mount, so even the first requests follow it.
  TCallers Callers = TCallers::ThisProcess;
  // When false, Counts cannot tell callers apart and counts every request.
  bool CanTellThreads = false;  // /proc/self/task lists this program's threads
  // Every node is reported as owned by the user and group running the program.
  uid_t Uid = getuid();
  gid_t Gid = getgid();
  // The cleaned absolute mount point; Rel strips it from the paths the test passes.
  QString RootPath;
  // Empty after a successful mount, otherwise the reason Mount stopped.
  QString WhyText;
  // Set only at the very end of Mount, once the root has answered a stat.
  bool IsMounted = false;

  // Content, counts and holds; FUSE's threads read them, the test changes them.
  mutable std::mutex Mutex;
  // One condition variable for every wait: released holds, Closing, and changes to Blocked that
  // WaitUntilHeld watches. That is why each change uses notify_all.
  std::condition_variable Changed;
  std::vector<std::unique_ptr<TNode>> Nodes;  // by inode number; [0] unused, [1] the root
  // Opendirs per folder; only requests that Counts accepts are counted.
  std::unordered_map<std::string, int> ListingCounts;
  // Lookups and getattrs per path, also only for requests that Counts accepts.
  std::unordered_map<std::string, int> StatCounts;
  // Folders whose opendirs and readdirs wait until the folder is released.
  std::unordered_set<std::string> ListingHolds;
  // Listings held from their nth readdir on, by folder, and the readdirs since the last opendir.
  std::unordered_map<std::string, int> ListingHoldsAfter;
  // Reset to 0 by each opendir of the folder; each readdir then adds one.
  std::unordered_map<std::string, int> ReaddirsSinceOpen;
  // Paths whose lookups and getattrs wait until released.
  std::unordered_set<std::string> StatHolds;
  // Milliseconds added once to each counted opendir of the folder.
  std::unordered_map<std::string, int> ListingDelays;
  // The delay falls on lookups and getattrs of entries directly in the folder, not on the folder
  // itself.
  std::unordered_map<std::string, int> StatDelays;  // by folder, for its children
  // Covers both held and delayed requests; an entry is erased when its count returns to 0.
  std::unordered_map<std::string, int> Blocked;     // threads waiting, by path
  // Requests of the watched threads, in order ("lookup a/b"), for WatchThread().
  std::unordered_set<pid_t> WatchedThreads;
  // Emptied by ResetCounts.
  std::vector<std::string> WatchedRequests;
  // Set by Unmount. From then on no request waits, and HoldListing and HoldStat add nothing.
  bool Closing = false;
  // Open listings, by the handle given to the kernel. Those the kernel never closes (the
  // connection ended first) go with the file system.
  std::unordered_map<uint64_t, std::unique_ptr<TDirHandle>> Handles;
  // Only increases, so each open listing gets its own handle, and 0 is never handed out.
  uint64_t LastHandle = 0;

  // The session and the threads that serve it.
  fuse_session* Session = nullptr;
  // The session's /dev/fuse descriptor, switched to non-blocking in Mount.
  int FuseFd = -1;
  int WakeFd = -1;  // readable once the threads are to stop
  // Guards Workers, Idle and Stopping, apart from Mutex, so the pool's bookkeeping never waits for
  // the content lock.
  std::mutex PoolMutex;
  // Grows from inside the serving threads themselves; joined only in Unmount, after Stopping is
  // set.
  std::vector<std::thread> Workers;
  // Threads polling for a request; Serve keeps it from reaching zero while a request is being
  // handled.
  int Idle = 0;
  bool Stopping = false;
  // A cap on the pool, so a test that holds many requests cannot start threads without end.
  static constexpr size_t kMaxWorkers = 256;

  // Only the root exists at first; the slots below FUSE_ROOT_ID stay null, so Live refuses those
  // inode numbers.
  TImpl() {
    auto root = std::make_unique<TNode>();
    root->Ino = FUSE_ROOT_ID;
    root->Folder = true;
    // Null slots below FUSE_ROOT_ID place the root at that index. NewChild relies on the next
    // node's inode being Nodes.size().
    Nodes.resize(FUSE_ROOT_ID);
    Nodes.push_back(std::move(root));
  }

  TNode* RootNode() const { return Nodes[FUSE_ROOT_ID].get(); }

  // ---- Paths

  std::string Rel(const QString& path) const {
    // Relative to the mount, e.g. with RootPath "/tmp/h", "/tmp/h/a//b/" is cleaned to
    // "/tmp/h/a/b" and becomes "a/b". A path outside the root keeps its components and is read as
    // relative to the root.
    QString p = QDir::cleanPath(path);
    if (p == RootPath)
      p.clear();
    else if (!RootPath.isEmpty() && p.startsWith(RootPath + u'/'))
      p = p.mid(RootPath.size() + 1);
    std::string out;
    for (const QString& part : p.split(u'/', Qt::SkipEmptyParts)) {
      // cleanPath(".") stays ".", which is skipped here, so "." means the root "".
      if (part == QStringLiteral(".")) continue;
      if (!out.empty()) out += '/';
      out += part.toUtf8().toStdString();
    }
    return out;
  }

  // ---- Content (under Mutex)

  TNode* Find(const std::string& path) const {
    // Walks one component at a time from the root. "" returns the root, and the first missing name
    // gives nullptr, e.g. "a/b/c" with no "b" in "a".
    TNode* node = RootNode();
    size_t from = 0;
    while (node && from < path.size()) {
      size_t slash = path.find('/', from);
      if (slash == std::string::npos) slash = path.size();
      auto it = node->Children.find(path.substr(from, slash - from));
      node = it == node->Children.end() ? nullptr : it->second;
      // Past the last component, from exceeds the size and the loop ends.
      from = slash + 1;
    }
    return node;
  }

  // The caller holds Mutex and has made sure the name is absent, passing lower_bound's result as
  // the hint; emplace_hint would leave the map unchanged for a name already there.
  TNode* NewChild(TNode* parent, const std::string& name, bool folder, int64_t mtime,
                  std::map<std::string, TNode*>::iterator hint) {
    auto node = std::make_unique<TNode>();
    node->Ino = Nodes.size();
    node->Name = name;
    node->Path = Join(parent->Path, name);
    node->ParentNode = parent;
    node->Folder = folder;
    node->Mtime = mtime;
    TNode* raw = node.get();
    Nodes.push_back(std::move(node));
    parent->Children.emplace_hint(hint, name, raw);
    // Keeps the parent's link count right for Attr.
    if (folder) ++parent->Subfolders;
    return raw;
  }

  // Takes the node out of its parent and marks the whole subtree Removed. Nothing is freed and no
  // inode number is reused.
  void Detach(TNode* node) {
    TNode* parent = node->ParentNode;
    if (!parent) return;
    // Erased by name before the subtree is marked, while the node's Name is still the parent's
    // key.
    parent->Children.erase(node->Name);
    if (node->Folder) --parent->Subfolders;
    // An explicit stack walks the subtree, however deep it is.
    std::vector<TNode*> stack{node};
    while (!stack.empty()) {
      TNode* n = stack.back();
      stack.pop_back();
      n->Removed = true;
      for (auto& [name, child] : n->Children) stack.push_back(child);
      // Removed nodes keep no links, so adding the same path again builds fresh nodes with new
      // inode numbers.
      n->Children.clear();
      n->Subfolders = 0;
    }
  }

  // The node at `path`, made with its missing parents; the last one as a folder or a file.
  TNode* Ensure(const std::string& path, bool folder, int64_t mtime) {
    TNode* node = RootNode();
    size_t from = 0;
    while (from < path.size()) {
      size_t slash = path.find('/', from);
      if (slash == std::string::npos) slash = path.size();
      const std::string name = path.substr(from, slash - from);
      const bool last = slash == path.size();
      // Components before the last are always folders. A node of the wrong kind is replaced, e.g.
      // ensuring "a/b" while "a" is a file detaches that file and makes "a" a folder with a new
      // inode.
      const bool wantFolder = last ? folder : true;
      auto it = node->Children.lower_bound(name);
      if (it != node->Children.end() && it->first == name) {
        // A node of the right kind is reused as it is, with its mtime untouched; AddFile sets
        // Mtime itself for that reason.
        if (it->second->Folder == wantFolder) {
          node = it->second;
          from = slash + 1;
          continue;
        }
        Detach(it->second);
        // Detach erased the entry the iterator pointed to, so the hint is looked up again.
        it = node->Children.lower_bound(name);
      }
      // Only the last component gets the given mtime; the parents made on the way get
      // kDefaultTime.
      node = NewChild(node, name, wantFolder, last ? mtime : kDefaultTime, it);
      from = slash + 1;
    }
    return node;
  }

  // Blocks are counted in 512-byte units and rounded up, e.g. a 1000-byte file reports 2 blocks.
  // Access, change and modification times all equal Mtime.
  struct stat Attr(const TNode& n) const {
    struct stat st{};
    st.st_ino = n.Ino;
    st.st_mode = n.Folder ? (S_IFDIR | 0755) : (S_IFREG | 0644);
    st.st_nlink = n.Folder ? 2 + n.Subfolders : 1;
    st.st_uid = Uid;
    st.st_gid = Gid;
    st.st_size = n.Folder ? 4096 : n.Size;
    st.st_blksize = 4096;
    st.st_blocks = (st.st_size + 511) / 512;
    st.st_mtim.tv_sec = n.Mtime;
    st.st_atim = st.st_mtim;
    st.st_ctim = st.st_mtim;
    return st;
  }

  // Null for numbers past the end, for the empty slots below the root, and for removed nodes.
  TNode* Live(fuse_ino_t ino) const {
    if (ino >= Nodes.size() || !Nodes[ino] || Nodes[ino]->Removed) return nullptr;
    return Nodes[ino].get();
  }

  // ---- Counting, holding, delaying (under Mutex)

  // Whether a request comes from a caller that counts. The kernel names the calling thread.
  bool Counts(fuse_req_t req) const {
    // When threads cannot be told apart, or any caller counts, every request counts.
    if (Callers == TCallers::Any || !CanTellThreads) return true;
    const pid_t tid = fuse_req_ctx(req)->pid;
    // The main thread's id equals the process id.
    if (tid == getpid()) return true;
    char task[64];
    // /proc/self/task lists only this process's threads, so an existing entry means the caller is
    // one of the program's own threads.
    snprintf(task, sizeof task, "/proc/self/task/%d", int(tid));
    return access(task, F_OK) == 0;
  }

  // Waits while the path is in holds. The lock is released during the wait, so the test can change
  // the holds, and the entry in Blocked lets WaitUntilHeld see the wait.
  void Block(std::unique_lock<std::mutex>& lock, const std::string& path,
             const std::unordered_set<std::string>& holds) {
    // Never waits once Closing is set, so Unmount cannot be left waiting on a request.
    if (Closing || !holds.count(path)) return;
    ++Blocked[path];
    // Wakes any WaitUntilHeld waiting for this path.
    Changed.notify_all();
    Changed.wait(lock, [&] { return Closing || !holds.count(path); });
    if (--Blocked[path] == 0) Blocked.erase(path);
  }

  // Waits for the full time unless Closing cuts it short, and is counted in Blocked like a hold.
  void Delay(std::unique_lock<std::mutex>& lock, const std::string& path, int ms) {
    if (Closing || ms <= 0) return;
    ++Blocked[path];
    Changed.notify_all();
    Changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return Closing; });
    if (--Blocked[path] == 0) Blocked.erase(path);
  }

  // Returns 0 for a missing key without inserting it, as operator[] would.
  static int ValueOf(const std::unordered_map<std::string, int>& map, const std::string& key) {
    auto it = map.find(key);
    return it == map.end() ? 0 : it->second;
  }

  // Notes a request of a watched thread; under the lock.
  void Note(fuse_req_t req, const char* op, const std::string& path) {
    // The kernel reports the calling thread's id as the request's pid.
    if (WatchedThreads.empty() || !WatchedThreads.count(fuse_req_ctx(req)->pid)) return;
    WatchedRequests.push_back(std::string(op) + ' ' + path);
  }

  // A lookup or getattr of `path` arrives.
  void StatRequest(std::unique_lock<std::mutex>& lock, bool counts, const std::string& path) {
    // Requests that do not count are neither counted, held nor delayed.
    if (!counts) return;
    ++StatCounts[path];
    Block(lock, path, StatHolds);
    // The delay comes from the containing folder, e.g. "a/b" waits StatDelays["a"] and "a" waits
    // StatDelays[""]. The root has no containing folder and gets none.
    if (!path.empty()) Delay(lock, path, ValueOf(StatDelays, Parent(path)));
  }

  // An opendir (`opening`) or readdir of `path` arrives.
  void ListingRequest(std::unique_lock<std::mutex>& lock, bool counts, const std::string& path, bool opening) {
    if (!counts) return;
    if (opening) ++ListingCounts[path];
    // The opendir itself is 0, and the first readdir after it is 1.
    const int readdirs = opening ? (ReaddirsSinceOpen[path] = 0) : ++ReaddirsSinceOpen[path];
    // E.g. after HoldListingAfter(f, 1), the opendir (0) and the first readdir (1) pass and the
    // second readdir (2) waits. It waits until ReleaseListing or ReleaseAll drops the entry, or
    // Closing is set.
    if (auto after = ListingHoldsAfter.find(path); after != ListingHoldsAfter.end() && readdirs > after->second) {
      ++Blocked[path];
      Changed.notify_all();
      Changed.wait(lock, [&] { return Closing || !ListingHoldsAfter.count(path); });
      if (--Blocked[path] == 0) Blocked.erase(path);
    }
    // A plain hold stops opendirs and readdirs alike.
    Block(lock, path, ListingHolds);
    // The delay falls on opendirs only, once per listing.
    if (opening) Delay(lock, path, ValueOf(ListingDelays, path));
  }

  // ---- FUSE operations (on the serving threads)

  static TImpl* Of(fuse_req_t req) { return static_cast<TImpl*>(fuse_req_userdata(req)); }

  static void OpInit(void*, fuse_conn_info* conn) {
    // Plain readdir only: readdirplus would hand out attributes with the listing and make
    // the kernel skip lookups that the counts are meant to see.
    conn->want &= ~(FUSE_CAP_READDIRPLUS | FUSE_CAP_READDIRPLUS_AUTO | FUSE_CAP_SPLICE_READ);
  }

  // Counts reads /proc, and it runs before Mutex is taken, so that read never happens under the
  // lock.
  static void OpLookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
    TImpl* fs = Of(req);
    const bool counts = fs->Counts(req);
    std::unique_lock lock(fs->Mutex);
    TNode* folder = fs->Live(parent);
    if (!folder) {
      lock.unlock();
      fuse_reply_err(req, ENOENT);
      return;
    }
    const std::string path = Join(folder->Path, name);
    fs->Note(req, "lookup", path);
    // This may wait with the lock released, so the tree is checked again below.
    fs->StatRequest(lock, counts, path);
    TNode* node = nullptr;
    // The parent may have been removed during the wait; a removed parent answers ENOENT.
    if (fs->Live(parent)) {
      auto it = folder->Children.find(name);
      if (it != folder->Children.end()) node = it->second;
    }
    if (!node) {
      lock.unlock();
      fuse_reply_err(req, ENOENT);
      return;
    }
    fuse_entry_param e{};
    e.ino = node->Ino;
    e.attr = fs->Attr(*node);
    // Zero timeouts keep the kernel from caching the entry or its attributes, so each access comes
    // back here and is counted again.
    e.attr_timeout = 0;
    e.entry_timeout = 0;
    // Replies are sent after the lock is released, so sending never holds Mutex.
    lock.unlock();
    fuse_reply_entry(req, &e);
  }

  // ---- Changes made through the mount (by another program, as the tests play it), so that
  // the kernel tells watchers of them.

  static void MakeNode(fuse_req_t req, fuse_ino_t parent, const char* name, bool folder) {
    // The parent must be a live folder, and an existing name answers EEXIST.
    TImpl* fs = Of(req);
    std::unique_lock lock(fs->Mutex);
    TNode* dir = fs->Live(parent);
    if (!dir || !dir->Folder) {
      lock.unlock();
      fuse_reply_err(req, ENOENT);
      return;
    }
    if (dir->Children.count(name)) {
      lock.unlock();
      fuse_reply_err(req, EEXIST);
      return;
    }
    const std::string path = Join(dir->Path, name);
    fs->Note(req, folder ? "mkdir" : "mknod", path);
    // The parent already exists, so Ensure makes only the new node, stamped with the current time.
    TNode* node = fs->Ensure(path, folder, time(nullptr));
    fuse_entry_param e{};
    e.ino = node->Ino;
    e.attr = fs->Attr(*node);
    lock.unlock();
    fuse_reply_entry(req, &e);
  }
  // Only regular files can be made; other kinds answer EPERM.
  static void OpMknod(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode, dev_t) {
    if (!S_ISREG(mode)) {
      fuse_reply_err(req, EPERM);
      return;
    }
    MakeNode(req, parent, name, false);
  }
  static void OpMkdir(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t) { MakeNode(req, parent, name, true); }

  // Answers ENOENT, ENOTDIR or EISDIR for a kind other than asked, ENOTEMPTY for a folder with
  // entries, and 0 after detaching.
  static void RemoveNode(fuse_req_t req, fuse_ino_t parent, const char* name, bool folder) {
    TImpl* fs = Of(req);
    std::unique_lock lock(fs->Mutex);
    TNode* dir = fs->Live(parent);
    // The default iterator is never compared, since a null dir already set ENOENT.
    auto it = dir ? dir->Children.find(name) : decltype(dir->Children.end()){};
    int error = 0;
    if (!dir || it == dir->Children.end())
      error = ENOENT;
    else if (it->second->Folder != folder)
      error = folder ? ENOTDIR : EISDIR;
    else if (folder && !it->second->Children.empty())
      error = ENOTEMPTY;
    if (!error) {
      fs->Note(req, folder ? "rmdir" : "unlink", it->second->Path);
      fs->Detach(it->second);
    }
    lock.unlock();
    fuse_reply_err(req, error);
  }
  static void OpUnlink(fuse_req_t req, fuse_ino_t parent, const char* name) { RemoveNode(req, parent, name, false); }
  static void OpRmdir(fuse_req_t req, fuse_ino_t parent, const char* name) { RemoveNode(req, parent, name, true); }

  // Files only: the file gets its new name as a new node, and a file of that name goes.
  static void OpRename(fuse_req_t req, fuse_ino_t parent, const char* name, fuse_ino_t newParent,
                       const char* newName, unsigned int flags) {
    // Folders, and any rename flags, answer EPERM.
    TImpl* fs = Of(req);
    std::unique_lock lock(fs->Mutex);
    TNode* from = fs->Live(parent);
    TNode* to = fs->Live(newParent);
    auto it = from ? from->Children.find(name) : decltype(from->Children.end()){};
    int error = 0;
    if (!from || !to || it == from->Children.end())
      error = ENOENT;
    else if (it->second->Folder || flags)
      error = EPERM;
    if (!error) {
      TNode* node = it->second;
      fs->Note(req, "rename", node->Path);
      // Copied before Detach, which leaves the node in place but out of the tree.
      const int64_t size = node->Size, mtime = node->Mtime;
      const std::string target = Join(to->Path, newName);
      // Whatever is at the target, a folder with its subtree included, is detached first.
      if (TNode* old = fs->Find(target)) fs->Detach(old);
      fs->Detach(node);
      // The renamed file gets a new inode; the old one is Removed, so the kernel's cached inode
      // for the source answers ENOENT.
      TNode* moved = fs->Ensure(target, false, mtime);
      moved->Size = size;
    }
    lock.unlock();
    fuse_reply_err(req, error);
  }

  // Nodes are never freed, so a forget has nothing to drop, but libfuse still needs
  // fuse_reply_none for each.
  static void OpForget(fuse_req_t req, fuse_ino_t, uint64_t) { fuse_reply_none(req); }
  static void OpForgetMulti(fuse_req_t req, size_t, fuse_forget_data*) { fuse_reply_none(req); }

  // Counted and held as a stat of the node's path.
  static void OpGetattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
    TImpl* fs = Of(req);
    const bool counts = fs->Counts(req);
    std::unique_lock lock(fs->Mutex);
    TNode* node = fs->Live(ino);
    if (!node) {
      lock.unlock();
      fuse_reply_err(req, ENOENT);
      return;
    }
    fs->Note(req, "getattr", node->Path);
    fs->StatRequest(lock, counts, node->Path);
    // The node may have been removed while the request waited.
    node = fs->Live(ino);
    if (!node) {
      lock.unlock();
      fuse_reply_err(req, ENOENT);
      return;
    }
    const struct stat st = fs->Attr(*node);
    lock.unlock();
    fuse_reply_attr(req, &st, 0);
  }

  static void OpOpendir(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    TImpl* fs = Of(req);
    const bool counts = fs->Counts(req);
    std::unique_lock lock(fs->Mutex);
    TNode* node = fs->Live(ino);
    if (!node || !node->Folder) {
      lock.unlock();
      fuse_reply_err(req, node ? ENOTDIR : ENOENT);
      return;
    }
    fs->Note(req, "opendir", node->Path);
    // Counted as a listing of the folder; it may wait here and be delayed.
    fs->ListingRequest(lock, counts, node->Path, true);
    if (!fs->Live(ino)) {
      lock.unlock();
      fuse_reply_err(req, ENOENT);
      return;
    }
    // The handle starts empty; the first readdir fills it after any hold, so a held listing shows
    // the content as of its release.
    fi->fh = ++fs->LastHandle;
    fs->Handles.emplace(fi->fh, std::make_unique<TDirHandle>());
    lock.unlock();
    // Keeps the kernel from answering a later listing from its cache, so each one comes back here.
    fi->cache_readdir = 0;
    fi->keep_cache = 0;
    // If the reply fails, the kernel never learns the handle and will never release it, so it is
    // dropped here.
    if (fuse_reply_open(req, fi) != 0) {
      lock.lock();
      fs->Handles.erase(fi->fh);
    }
  }

  static void OpReaddir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info* fi) {
    TImpl* fs = Of(req);
    const bool counts = fs->Counts(req);
    std::unique_lock lock(fs->Mutex);
    TNode* node = fs->Live(ino);
    if (!node) {
      lock.unlock();
      fuse_reply_err(req, ENOENT);
      return;
    }
    fs->Note(req, "readdir", node->Path);
    fs->ListingRequest(lock, counts, node->Path, false);
    // If the folder went during a wait, the snapshot is emptied and the listing reads as empty
    // rather than failing.
    node = fs->Live(ino);
    auto handle = fs->Handles.find(fi->fh);
    if (handle == fs->Handles.end()) {
      lock.unlock();
      fuse_reply_err(req, EBADF);
      return;
    }
    TDirHandle* dir = handle->second.get();
    // A new snapshot is taken at offset 0, or once the folder is gone.
    if (off == 0 || !node) {
      dir->Entries.clear();
      if (node) {
        // The root has no parent, so its ".." names itself.
        const TNode* up = node->ParentNode ? node->ParentNode : node;
        dir->Entries.push_back({".", node->Ino, S_IFDIR});
        dir->Entries.push_back({"..", up->Ino, S_IFDIR});
        dir->Entries.reserve(node->Children.size() + 2);
        for (const auto& [name, child] : node->Children)
          dir->Entries.push_back({name, child->Ino, mode_t(child->Folder ? S_IFDIR : S_IFREG)});
      }
    }
    std::vector<char> buf(size);
    size_t used = 0;
    // Resumes at the given offset. E.g. if a buffer fits ".", ".." and the first child with
    // offsets 1, 2 and 3, the next call comes with offset 3 and starts at index 3.
    for (size_t i = size_t(std::max<off_t>(off, 0)); i < dir->Entries.size(); ++i) {
      struct stat st{};
      st.st_ino = dir->Entries[i].Ino;
      st.st_mode = dir->Entries[i].Mode;
      const size_t need =
          fuse_add_direntry(req, buf.data() + used, size - used, dir->Entries[i].Name.c_str(), &st, off_t(i + 1));
      // fuse_add_direntry reports the size it needs and adds nothing when that does not fit, so
      // the entry is left for the next call.
      if (need > size - used) break;
      used += need;
    }
    lock.unlock();
    // An empty buffer tells the kernel the listing has ended.
    fuse_reply_buf(req, buf.data(), used);
  }

  // Drops the snapshot that the opendir made.
  static void OpReleasedir(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
    TImpl* fs = Of(req);
    std::unique_lock lock(fs->Mutex);
    fs->Handles.erase(fi->fh);
    lock.unlock();
    fuse_reply_err(req, 0);
  }

  // Read-only opens only: writes answer EACCES and folders EISDIR.
  static void OpOpen(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    TImpl* fs = Of(req);
    std::unique_lock lock(fs->Mutex);
    TNode* node = fs->Live(ino);
    if (node) fs->Note(req, "open", node->Path);
    const int err = !node ? ENOENT : node->Folder ? EISDIR : (fi->flags & O_ACCMODE) != O_RDONLY ? EACCES : 0;
    lock.unlock();
    if (err) {
      fuse_reply_err(req, err);
      return;
    }
    fi->keep_cache = 0;
    fuse_reply_open(req, fi);
  }

  // Files read as zeros up to their size.
  static void OpRead(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info*) {
    // Files read as zeros up to their size, e.g. a 10-byte file read at offset 8 for 4096 bytes
    // returns 2 zeros. Reads at or past the end return none.
    TImpl* fs = Of(req);
    std::unique_lock lock(fs->Mutex);
    TNode* node = fs->Live(ino);
    if (node) fs->Note(req, "read", node->Path);
    const int64_t fileSize = node ? node->Size : 0;
    lock.unlock();
    if (!node) {
      fuse_reply_err(req, ENOENT);
      return;
    }
    const size_t n = off >= fileSize ? 0 : size_t(std::min<int64_t>(int64_t(size), fileSize - off));
    std::vector<char> zeros(n);
    fuse_reply_buf(req, zeros.data(), n);
  }

  // Files keep no per-open state, so a release only answers.
  static void OpRelease(fuse_req_t req, fuse_ino_t, fuse_file_info*) { fuse_reply_err(req, 0); }

  // ---- The connection's traffic
  //
  // This libfuse does not pass on parallel directory operations, so the kernel would run the
  // lookups and listings of one folder one at a time: a held lookup of one name would block
  // every other name in the folder, and the test's own thread behind it. The reply to INIT
  // asks for them when the kernel offers them.

  std::atomic<uint64_t> InitUnique{0};
  // Set by IoRead from the kernel's INIT request and read by IoWritev when the reply goes out.
  std::atomic<bool> KernelOffersParallelDirops{false};

  // Reads one raw request. If it is INIT, it records whether the kernel offers parallel directory
  // operations and the request's unique id, so that IoWritev can find the reply.
  static ssize_t IoRead(int fd, void* buf, size_t len, void* userdata) {
    const ssize_t got = read(fd, buf, len);
    // Checks the read holds the header and the init flags before reading them.
    if (got >= ssize_t(sizeof(fuse_in_header) + offsetof(fuse_init_in, flags) + sizeof(uint32_t))) {
      const auto* in = static_cast<const fuse_in_header*>(buf);
      if (in->opcode == FUSE_INIT) {
        auto* fs = static_cast<TImpl*>(userdata);
        const auto* init = reinterpret_cast<const fuse_init_in*>(in + 1);
        fs->KernelOffersParallelDirops = (init->flags & FUSE_PARALLEL_DIROPS) != 0;
        fs->InitUnique = in->unique;
      }
    }
    return got;
  }

  // Picks out the successful reply to INIT by its unique id, and only when its payload reaches the
  // flags field.
  static ssize_t IoWritev(int fd, iovec* iov, int count, void* userdata) {
    auto* fs = static_cast<TImpl*>(userdata);
    const auto* out = static_cast<const fuse_out_header*>(iov[0].iov_base);
    const uint64_t init = fs->InitUnique;
    if (init != 0 && out->unique == init && out->error == 0 && count >= 2 &&
        iov[1].iov_len >= offsetof(fuse_init_out, flags) + sizeof(uint32_t)) {
      // Cleared first, so only one reply is ever changed.
      fs->InitUnique = 0;
      if (fs->KernelOffersParallelDirops) {
        // Copies the payload so libfuse's own buffer is left unchanged. The pointer is swapped in
        // for the write and restored afterwards.
        std::vector<char> reply(static_cast<const char*>(iov[1].iov_base),
                                static_cast<const char*>(iov[1].iov_base) + iov[1].iov_len);
        reinterpret_cast<fuse_init_out*>(reply.data())->flags |= FUSE_PARALLEL_DIROPS;
        void* const original = iov[1].iov_base;
        iov[1].iov_base = reply.data();
        const ssize_t sent = writev(fd, iov, count);
        iov[1].iov_base = original;
        return sent;
      }
    }
    return writev(fd, iov, count);
  }

  // ---- Serving

  void Serve() {
    // One buffer is reused across requests; libfuse allocates its memory, which is freed when the
    // thread leaves.
    fuse_buf buf{};
    for (;;) {
      // The eventfd is never read, so once written it stays readable and every thread sees it and
      // leaves.
      pollfd fds[2] = {{FuseFd, POLLIN, 0}, {WakeFd, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[1].revents) break;
      // A hung-up or invalid descriptor ends the thread.
      if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) break;  // the connection is gone
      if (!(fds[0].revents & POLLIN)) continue;
      // The descriptor does not block: when several threads wake for one request, the others
      // come back with EAGAIN.
      const int got = fuse_session_receive_buf(Session, &buf);
      // EAGAIN comes from the non-blocking descriptor when another thread took the request first.
      if (got == -EINTR || got == -EAGAIN) continue;
      // 0, or any other error, ends this thread.
      if (got <= 0) break;
      {
        // Keep one thread waiting for the next request while this one may be held.
        std::lock_guard pool(PoolMutex);
        // E.g. with Idle at 2, a thread taking a request leaves 1 and starts nobody. If that
        // request is held and the other thread takes one, Idle hits 0, so a third thread starts
        // and Idle is 1 again.
        if (--Idle == 0 && !Stopping && Workers.size() < kMaxWorkers) {
          ++Idle;
          // The new thread is counted idle before it runs, so no other thread starts one as well.
          Workers.emplace_back([this] { Serve(); });
        }
      }
      // This may wait in a hold or a delay, while other threads keep serving.
      fuse_session_process_buf(Session, &buf);
      std::lock_guard pool(PoolMutex);
      ++Idle;
    }
    // Frees the buffer that libfuse allocated for the loop.
    free(buf.mem);
  }

  // Makes the session and mounts it. With `autoUnmount`, fusermount3 mounts and stays to
  // unmount should the program die with the mount in place (a crash in a test); each mount
  // then has that helper process until the program ends. Without fusermount3 the mount is
  // made without it.
  bool MountSession(const fuse_lowlevel_ops& ops, const QByteArray& root, bool autoUnmount) {
    // Root may let everybody in (a program run as another user against the mount that root
    // made); others may not without user_allow_other in /etc/fuse.conf.
    std::string options = "fsname=orvholdfs,subtype=orvholdfs";
    // auto_unmount leaves a fusermount3 process that removes the mount should the program die.
    if (autoUnmount) options += ",auto_unmount";
    // Only root adds allow_other; the existing comment explains why others may not.
    if (geteuid() == 0) options += ",allow_other";
    const char* argv[] = {"orvholdfs", "-o", options.c_str()};
    // The options are parsed by fuse_session_new, as though they came from a command line.
    fuse_args args = FUSE_ARGS_INIT(3, const_cast<char**>(argv));
    // The lock is held across the session's creation and mount, so only this attempt's messages
    // reach gMountLog; the default log function is restored after.
    std::lock_guard log(gMountLogMutex);
    gMountLog.clear();
    fuse_set_log_func(KeepMountLog);
    Session = fuse_session_new(&args, &ops, sizeof ops, this);
    const bool mounted = Session && fuse_session_mount(Session, root.constData()) == 0;
    fuse_set_log_func(nullptr);
    fuse_opt_free_args(&args);
    if (mounted) {
      WhyText.clear();
      return true;
    }
    // The log may be empty when fusermount3 reported on stderr itself.
    const std::string why = gMountLog.empty() ? "refused (fusermount3 says why on stderr, if it ran)" : gMountLog;
    WhyText = QStringLiteral("FUSE cannot mount on %1: %2").arg(RootPath, QString::fromStdString(Trimmed(why)));
    // The failed session is destroyed, so a retry starts from scratch.
    if (Session) fuse_session_destroy(Session);
    Session = nullptr;
    return false;
  }

  void Mount(const QString& mountPoint) {
    // An empty mount point gets a fresh folder from TestEnv.
    RootPath = mountPoint.isEmpty() ? TestEnv::NewDir(QStringLiteral("holdfs"))
                                    : QDir::cleanPath(QDir(mountPoint).absolutePath());
    const QByteArray root = QFile::encodeName(RootPath);
    char task[64];
    snprintf(task, sizeof task, "/proc/self/task/%d", int(gettid()));
    // Tests whether /proc lists this thread; Counts needs that to tell callers apart.
    CanTellThreads = access(task, F_OK) == 0;

    // Checks /dev/fuse up front, so Why names the device when FUSE is missing.
    const int probe = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (probe < 0) {
      WhyText = QStringLiteral("FUSE is not available: /dev/fuse: %1").arg(QString::fromLocal8Bit(strerror(errno)));
      return;
    }
    close(probe);

    // The serving threads poll this to learn that they are to stop.
    WakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (WakeFd < 0) {
      WhyText = QStringLiteral("eventfd: %1").arg(QString::fromLocal8Bit(strerror(errno)));
      return;
    }

    // Only these requests are served; write, setattr, symlink and the rest are left unset.
    fuse_lowlevel_ops ops{};
    ops.init = OpInit;
    ops.lookup = OpLookup;
    ops.forget = OpForget;
    ops.forget_multi = OpForgetMulti;
    ops.getattr = OpGetattr;
    ops.opendir = OpOpendir;
    ops.readdir = OpReaddir;
    ops.releasedir = OpReleasedir;
    ops.open = OpOpen;
    ops.read = OpRead;
    ops.release = OpRelease;
    ops.mknod = OpMknod;
    ops.mkdir = OpMkdir;
    ops.unlink = OpUnlink;
    ops.rmdir = OpRmdir;
    ops.rename = OpRename;

    // Mounts with auto_unmount first, then without it, e.g. where fusermount3 is missing. WhyText
    // keeps the reason of the last attempt.
    if (!MountSession(ops, root, true) && !MountSession(ops, root, false)) return;
    FuseFd = fuse_session_fd(Session);
    fuse_custom_io io{};
    io.read = IoRead;
    io.writev = IoWritev;
    // Installed before any thread starts, so the INIT request and its reply pass through IoRead
    // and IoWritev.
    fuse_session_custom_io(Session, &io, FuseFd);
    // Non-blocking, so the threads woken by one request that miss it get EAGAIN instead of
    // blocking.
    fcntl(FuseFd, F_SETFL, fcntl(FuseFd, F_GETFL) | O_NONBLOCK);
    {
      std::lock_guard pool(PoolMutex);
      // Two idle threads to start with.
      Idle = 2;
      for (int i = 0; i < Idle; ++i) Workers.emplace_back([this] { Serve(); });
    }

    // The kernel asks for the root once the connection is set up: answered, it is ours.
    struct stat st{};
    // OpGetattr answers this stat, and the root inode number shows that this file system is
    // mounted and serving.
    if (stat(root.constData(), &st) != 0 || st.st_ino != FUSE_ROOT_ID) {
      WhyText = QStringLiteral("the FUSE file system mounted on %1 does not answer: %2")
                    .arg(RootPath, QString::fromLocal8Bit(strerror(errno)));
      Unmount();
      return;
    }
    std::lock_guard lock(Mutex);
    // Clears the counts made by the stat above, so tests start from zero.
    ListingCounts.clear();
    StatCounts.clear();
    IsMounted = true;
  }

  // A second call finds no threads, session or eventfd and only resets flags, as happens when a
  // failed check in Mount is followed by the destructor.
  void Unmount() {
    {
      std::lock_guard lock(Mutex);
      // Ends every hold and delay: Block, Delay and the readdir hold all check Closing.
      Closing = true;
      ListingHolds.clear();
      StatHolds.clear();
      Changed.notify_all();
    }
    {
      std::lock_guard pool(PoolMutex);
      // Set before the wake, so no thread adds another after it.
      Stopping = true;
    }
    if (WakeFd >= 0) {
      const uint64_t one = 1;
      // One write leaves the eventfd readable for all threads.
      [[maybe_unused]] ssize_t n = write(WakeFd, &one, sizeof one);
    }
    // No thread is added once Stopping is set.
    for (std::thread& t : Workers) t.join();
    Workers.clear();
    if (Session) {
      // Closes the connection first, which fails whatever is still waiting on the mount
      // (ENOTCONN), then detaches the mount lazily.
      fuse_session_unmount(Session);
      // When the connection was gone already, libfuse leaves the mount in place.
      const QByteArray root = QFile::encodeName(RootPath);
      struct stat st{};
      // A lazy detach for a mount that libfuse left behind when the connection was gone.
      if (stat(root.constData(), &st) != 0 && errno == ENOTCONN) umount2(root.constData(), MNT_DETACH);
      fuse_session_destroy(Session);
      Session = nullptr;
    }
    if (WakeFd >= 0) close(WakeFd);
    WakeFd = -1;
    IsMounted = false;
  }
};

// The object exists even when mounting fails; Mounted() and Why() report the outcome.
THoldFs::THoldFs(const QString& mountPoint, TCallers callers) : Impl(std::make_unique<TImpl>()) {
  Impl->Callers = callers;
  Impl->Mount(mountPoint);
}

THoldFs::~THoldFs() { Impl->Unmount(); }

bool THoldFs::Mounted() const { return Impl->IsMounted; }
QString THoldFs::Why() const { return Impl->WhyText; }
QString THoldFs::Root() const { return Impl->RootPath; }

// Rel is called before the lock; it reads only RootPath, which stays fixed after Mount. An
// existing folder keeps its mtime.
void THoldFs::AddFolder(const QString& path, int64_t mtimeSeconds) {
  const std::string p = Impl->Rel(path);
  std::lock_guard lock(Impl->Mutex);
  Impl->Ensure(p, true, mtimeSeconds);
}

void THoldFs::AddFile(const QString& path, int64_t size, int64_t mtimeSeconds) {
  const std::string p = Impl->Rel(path);
  // The root cannot be made a file, so an empty path is ignored.
  if (p.empty()) return;
  std::lock_guard lock(Impl->Mutex);
  TImpl::TNode* node = Impl->Ensure(p, false, mtimeSeconds);
  node->Size = size;
  // Set again, since Ensure keeps the mtime of a file that already exists.
  node->Mtime = mtimeSeconds;
}

void THoldFs::AddFiles(const QString& folder, int count, const QString& prefix) {
  const std::string p = Impl->Rel(folder);
  const std::string pre = prefix.toUtf8().toStdString();
  // Names are zero-padded to at least 5 digits, or more if count - 1 is longer, e.g. count 3 with
  // prefix "f" gives f00000 to f00002, and count 200000 gives 6 digits.
  const int width = std::max<int>(5, int(std::to_string(std::max(count - 1, 0)).size()));
  std::lock_guard lock(Impl->Mutex);
  TImpl::TNode* parent = Impl->Ensure(p, true, kDefaultTime);
  for (int i = 0; i < count; ++i) {
    std::string digits = std::to_string(i);
    const std::string name = pre + std::string(size_t(width) - digits.size(), '0') + digits;
    auto it = parent->Children.lower_bound(name);
    if (it != parent->Children.end() && it->first == name) {
      // An existing file is kept as it is; a folder of that name is replaced by a file.
      if (!it->second->Folder) continue;
      Impl->Detach(it->second);
      it = parent->Children.lower_bound(name);
    }
    Impl->NewChild(parent, name, false, kDefaultTime, it);
  }
}

void THoldFs::Remove(const QString& path) {
  const std::string p = Impl->Rel(path);
  std::lock_guard lock(Impl->Mutex);
  if (p.empty()) {
    TImpl::TNode* root = Impl->RootNode();
    while (!root->Children.empty()) Impl->Detach(root->Children.begin()->second);
    return;
  }
  // Paths that do not exist are ignored.
  if (TImpl::TNode* node = Impl->Find(p)) Impl->Detach(node);
}

bool THoldFs::Exists(const QString& path) const {
  const std::string p = Impl->Rel(path);
  std::lock_guard lock(Impl->Mutex);
  return Impl->Find(p) != nullptr;
}

void THoldFs::HoldListing(const QString& folder) {
  const std::string p = Impl->Rel(folder);
  std::lock_guard lock(Impl->Mutex);
  // Adds nothing once Unmount has started, so no new wait can begin during it.
  if (!Impl->Closing) Impl->ListingHolds.insert(p);
}

// Drops both the plain hold and any hold after a number of readdirs, then wakes the waiters.
void THoldFs::ReleaseListing(const QString& folder) {
  const std::string p = Impl->Rel(folder);
  std::lock_guard lock(Impl->Mutex);
  Impl->ListingHolds.erase(p);
  Impl->ListingHoldsAfter.erase(p);
  Impl->Changed.notify_all();
}

void THoldFs::HoldListingAfter(const QString& folder, int readdirs) {
  const std::string p = Impl->Rel(folder);
  std::lock_guard lock(Impl->Mutex);
  // Replaces any earlier count for the folder; ListingRequest checks it against ReaddirsSinceOpen.
  Impl->ListingHoldsAfter[p] = readdirs;
}

void THoldFs::HoldStat(const QString& path) {
  const std::string p = Impl->Rel(path);
  std::lock_guard lock(Impl->Mutex);
  if (!Impl->Closing) Impl->StatHolds.insert(p);
}

void THoldFs::ReleaseStat(const QString& path) {
  const std::string p = Impl->Rel(path);
  std::lock_guard lock(Impl->Mutex);
  Impl->StatHolds.erase(p);
  Impl->Changed.notify_all();
}

// Delays stay in place; only the holds go.
void THoldFs::ReleaseAll() {
  std::lock_guard lock(Impl->Mutex);
  Impl->ListingHolds.clear();
  Impl->ListingHoldsAfter.clear();
  Impl->StatHolds.clear();
  Impl->Changed.notify_all();
}

// True once any request waits at the path, held or delayed, and false on timeout. A stat delay
// waits under the entry's own path, not its folder's.
bool THoldFs::WaitUntilHeld(const QString& path, int timeoutMs) {
  const std::string p = Impl->Rel(path);
  std::unique_lock lock(Impl->Mutex);
  return Impl->Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [&] { return TImpl::ValueOf(Impl->Blocked, p) > 0; });
}

int THoldFs::HeldCount(const QString& path) const {
  const std::string p = Impl->Rel(path);
  std::lock_guard lock(Impl->Mutex);
  return TImpl::ValueOf(Impl->Blocked, p);
}

// Zero or a negative value removes the delay.
void THoldFs::SetListingDelay(const QString& folder, int ms) {
  const std::string p = Impl->Rel(folder);
  std::lock_guard lock(Impl->Mutex);
  if (ms > 0)
    Impl->ListingDelays[p] = ms;
  else
    Impl->ListingDelays.erase(p);
}

// The delay falls on the folder's direct entries, as StatRequest applies it.
void THoldFs::SetStatDelay(const QString& folder, int ms) {
  const std::string p = Impl->Rel(folder);
  std::lock_guard lock(Impl->Mutex);
  if (ms > 0)
    Impl->StatDelays[p] = ms;
  else
    Impl->StatDelays.erase(p);
}

// Counts opendirs only, not readdirs.
int THoldFs::Listings(const QString& folder) const {
  const std::string p = Impl->Rel(folder);
  std::lock_guard lock(Impl->Mutex);
  return TImpl::ValueOf(Impl->ListingCounts, p);
}

int THoldFs::Stats(const QString& path) const {
  const std::string p = Impl->Rel(path);
  std::lock_guard lock(Impl->Mutex);
  return TImpl::ValueOf(Impl->StatCounts, p);
}

// Direct entries only, e.g. "a/b" and "a/c" count for "a" but "a/b/c" does not. The root's own ""
// entry is left out.
int THoldFs::StatsIn(const QString& folder) const {
  const std::string p = Impl->Rel(folder);
  std::lock_guard lock(Impl->Mutex);
  int total = 0;
  for (const auto& [path, count] : Impl->StatCounts)
    if (!path.empty() && Parent(path) == p) total += count;
  return total;
}

// Holds, delays and watched threads stay as they are.
void THoldFs::ResetCounts() {
  std::lock_guard lock(Impl->Mutex);
  Impl->ListingCounts.clear();
  Impl->StatCounts.clear();
  Impl->WatchedRequests.clear();
}

// Only requests that arrive after this are noted; the id is compared with the pid the kernel gives
// each request.
void THoldFs::WatchThread(pid_t tid) {
  std::lock_guard lock(Impl->Mutex);
  Impl->WatchedThreads.insert(tid);
}

QStringList THoldFs::RequestsOfWatchedThreads() const {
  std::lock_guard lock(Impl->Mutex);
  QStringList out;
  for (const std::string& r : Impl->WatchedRequests) out << QString::fromStdString(r);
  return out;
}
