#include "platform/linux/core_writer.h"

#include <dirent.h>
#include <elf.h>
#include <link.h>
#include <signal.h>
#include <sys/procfs.h>
#include <sys/ptrace.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "platform/linux/os_error.h"
#include "platform/linux/process_memory.h"

#if !defined(__x86_64__)
#error "The core writer knows the x86-64 register layout only."
#endif

namespace lumaret::platform {
namespace {

std::string os_error(const std::string& what, int error_number) { return what + ": " + os_error_text(error_number); }

std::vector<pid_t> list_threads(pid_t pid) {
  std::vector<pid_t> out;
  DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
  if (!dir) return out;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9') out.push_back(std::atoi(entry->d_name));
  }
  closedir(dir);
  return out;
}

// Threads of the process that are not in the dump, and why the first of them is not.
struct MissingThreads {
  size_t count = 0;
  std::string first_reason;
  void add(std::string reason) {
    if (count++ == 0) first_reason = std::move(reason);
  }
};

// Every thread of the process, stopped while this object lives. Threads started while the
// others are being stopped are caught by listing again until nothing new appears.
class StoppedThreads {
 public:
  explicit StoppedThreads(pid_t pid) {
    for (int round = 0; round < 16; ++round) {
      bool found_new = false;
      for (pid_t tid : list_threads(pid)) {
        if (tried_.count(tid)) continue;
        tried_.insert(tid);
        found_new = true;
        stop(tid);
      }
      if (!found_new) break;
    }
  }
  ~StoppedThreads() {
    for (pid_t tid : tids_) {
      auto pending = signals_.find(tid);
      ptrace(PTRACE_DETACH, tid, nullptr, pending == signals_.end() ? 0 : pending->second);
    }
  }
  StoppedThreads(const StoppedThreads&) = delete;
  StoppedThreads& operator=(const StoppedThreads&) = delete;

  const std::vector<pid_t>& tids() const { return tids_; }
  const MissingThreads& missing() const { return missing_; }

 private:
  void stop(pid_t tid) {
    if (ptrace(PTRACE_SEIZE, tid, nullptr, 0) != 0) {
      // A thread that ended meanwhile is no loss; any other thread is missing from the dump
      // (another tracer holds it, or we may not trace).
      if (errno != ESRCH) missing_.add(os_error("cannot attach to thread " + std::to_string(tid), errno));
      return;
    }
    if (ptrace(PTRACE_INTERRUPT, tid, nullptr, 0) != 0) {
      // Not stopped, so not detachable either: the helper's exit lets it go.
      if (errno != ESRCH) missing_.add(os_error("cannot stop thread " + std::to_string(tid), errno));
      return;
    }
    tids_.push_back(tid);
    int status = 0;
    while (waitpid(tid, &status, __WALL) < 0 && errno == EINTR) {
    }
    // A stop for a signal on its way in: hand the signal back when letting go.
    if (WIFSTOPPED(status) && (status >> 16) != PTRACE_EVENT_STOP) signals_[tid] = WSTOPSIG(status);
  }

  std::set<pid_t> tried_;
  std::vector<pid_t> tids_;
  std::map<pid_t, int> signals_;
  MissingThreads missing_;
};

// The general registers only: they hold pointers and the values a thread is working on, and
// gdb needs them for the backtrace. The vector registers are left out: copies (memcpy of a
// string, say) leave up to 256 bytes of what they copied there, and an idle thread keeps them.
struct ThreadState {
  pid_t tid = 0;
  user_regs_struct regs{};
};

bool read_registers(pid_t tid, ThreadState& out) {
  out.tid = tid;
  iovec regs{&out.regs, sizeof out.regs};
  return ptrace(PTRACE_GETREGSET, tid, reinterpret_cast<void*>(NT_PRSTATUS), &regs) == 0;
}

// The focus thread is in a signal handler (the crash's, or the hold's): gdb should see it where
// the signal found it, as the kernel's own core would show a crash. The handler's frames stay
// in the dumped stack all the same.
void use_fault_registers(const ProcessMemory& memory, uint64_t context_address, ThreadState& t) {
  ucontext_t context;
  if (!memory.read(context_address, &context, sizeof context)) return;
  const greg_t* g = context.uc_mcontext.gregs;
  user_regs_struct& r = t.regs;
  r.r8 = g[REG_R8];
  r.r9 = g[REG_R9];
  r.r10 = g[REG_R10];
  r.r11 = g[REG_R11];
  r.r12 = g[REG_R12];
  r.r13 = g[REG_R13];
  r.r14 = g[REG_R14];
  r.r15 = g[REG_R15];
  r.rdi = g[REG_RDI];
  r.rsi = g[REG_RSI];
  r.rbp = g[REG_RBP];
  r.rbx = g[REG_RBX];
  r.rdx = g[REG_RDX];
  r.rax = g[REG_RAX];
  r.rcx = g[REG_RCX];
  r.rsp = g[REG_RSP];
  r.rip = g[REG_RIP];
  r.eflags = g[REG_EFL];
  r.orig_rax = ~0ULL;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// How much of a mapping goes into the core.
enum class Fill {
  kHeaderOnly,  // its place only: code and read-only data that gdb reads from the files
  kFirstPage,   // a module's ELF header, so gdb can match build ids
  kUsedPages,   // the live part of a stack, module bss: the pages in use (untouched ones are zero anyway)
  kAllPages,    // a module's written data
};

// Below its stack pointer a thread may still use the x86-64 red zone; everything further down
// is what finished calls left behind, and a finished call may have held a secret.
constexpr uint64_t kRedZone = 128;

struct Segment {
  uint64_t address = 0;
  uint64_t size = 0;       // in memory
  uint64_t file_size = 0;  // in the core
  uint32_t flags = 0;
  Fill fill = Fill::kHeaderOnly;
  std::string bytes;  // copied already (the loader's library list)
  uint64_t file_offset = 0;
};

uint32_t segment_flags(const Mapping& m) {
  return (m.readable() ? PF_R : 0) | (m.writable() ? PF_W : 0) | (m.executable() ? PF_X : 0);
}

bool never_dumped(const Mapping& m) {
  return !m.readable() || m.shared() || m.dont_dump || m.path.starts_with("/dev/") ||
         m.path.starts_with("[vvar") || m.path == "[vsyscall]";
}

// Where a loaded module's image ends in memory: its bss goes up to there and no further.
// 0 when its ELF headers cannot be read.
uint64_t image_end(const ProcessMemory& memory, uint64_t base) {
  Elf64_Ehdr eh;
  if (!memory.read(base, &eh, sizeof eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_phnum > 256 ||
      eh.e_phentsize != sizeof(Elf64_Phdr)) {
    return 0;
  }
  std::vector<Elf64_Phdr> headers(eh.e_phnum);
  if (!memory.read(base + eh.e_phoff, headers.data(), headers.size() * sizeof(Elf64_Phdr))) return 0;
  uint64_t lowest = UINT64_MAX;
  uint64_t highest = 0;
  for (const auto& h : headers) {
    if (h.p_type != PT_LOAD) continue;
    lowest = std::min(lowest, h.p_vaddr & ~(kPageSize - 1));
    highest = std::max(highest, h.p_vaddr + h.p_memsz);
  }
  if (highest == 0) return 0;
  return base - lowest + (highest + kPageSize - 1) / kPageSize * kPageSize;
}

// Where the live part of a stack in `m` begins: the lowest stack pointer in it less the red
// zone, or 0 when no thread's stack pointer is in it.
uint64_t live_stack_start(const Mapping& m, const std::vector<uint64_t>& stack_pointers) {
  uint64_t lowest = 0;
  for (uint64_t sp : stack_pointers) {
    if (m.contains(sp) && (lowest == 0 || sp < lowest)) lowest = sp;
  }
  if (lowest == 0) return 0;
  return lowest - m.start > kRedZone ? lowest - kRedZone : m.start;
}

// Registers, the live part of each stack and the modules' data; the heap, anonymous buffers,
// shared memory, device memory and whatever lies below a stack pointer stay out.
std::vector<Segment> plan_segments(const std::vector<Mapping>& mappings, const std::vector<uint64_t>& stack_pointers,
                                   const ProcessMemory& memory) {
  std::vector<Segment> out;
  std::map<std::string, uint64_t> bases;  // module path to its load address
  uint64_t bss_until = 0;  // the end of the image whose data mapping came right before
  uint64_t previous_end = 0;
  for (const Mapping& m : mappings) {
    const uint64_t bss_limit = previous_end == m.start ? bss_until : 0;
    previous_end = m.end;
    bss_until = 0;
    if (m.file_backed() && m.offset == 0) bases.emplace(m.path, m.start);
    if (never_dumped(m)) continue;

    Segment s;
    s.address = m.start;
    s.size = m.end - m.start;
    s.flags = segment_flags(m);
    if (m.file_backed()) {
      if (m.writable() || m.anonymous_kb > 0) {
        // A module's data. A file mapped privately for writing that is no module is a buffer
        // like the heap's: its place only.
        const auto base = bases.find(m.path);
        bss_until = base == bases.end() ? 0 : image_end(memory, base->second);
        s.fill = bss_until != 0 ? Fill::kAllPages : Fill::kHeaderOnly;
      } else {
        s.fill = m.offset == 0 ? Fill::kFirstPage : Fill::kHeaderOnly;
      }
    } else if (m.path == "[vdso]") {
      s.fill = Fill::kAllPages;
    } else if (const uint64_t live = live_stack_start(m, stack_pointers)) {
      // A stack from where a thread stands (the handler's and the interrupted one's on a
      // crash) up to its top: the main thread's [stack] or any other mapping a thread runs on.
      // A stack that no thread's registers point into has no live part known, and stays out.
      s.address = live;
      s.size = m.end - live;
      s.fill = Fill::kUsedPages;
    } else {
      // Anonymous memory right after a module's data is its bss, as far as its image reaches.
      const bool bss = m.path.empty() && m.writable() && bss_limit > m.start;
      if (!bss) continue;
      s.size = std::min(m.end, bss_limit) - m.start;
      s.fill = Fill::kUsedPages;
    }
    s.file_size = s.fill == Fill::kHeaderOnly ? 0 : s.fill == Fill::kFirstPage ? kPageSize : s.size;
    out.push_back(std::move(s));
  }
  return out;
}

struct Range {
  uint64_t start;
  uint64_t end;
};

void add_range(std::vector<Range>& ranges, uint64_t start, uint64_t size) {
  if (size > 0) ranges.push_back({start, start + size});
}

// gdb finds the libraries through the loader's list (r_debug and its link_map entries). The
// entries of libraries opened at run time live on the heap, which the core leaves out, so
// exactly their bytes, and their names, are copied.
std::vector<Range> library_list_ranges(const ProcessMemory& memory, const std::string& auxv) {
  std::vector<Range> out;
  uint64_t phdr = 0;
  uint64_t phnum = 0;
  for (size_t at = 0; at + 16 <= auxv.size(); at += 16) {
    uint64_t key, value;
    std::memcpy(&key, auxv.data() + at, 8);
    std::memcpy(&value, auxv.data() + at + 8, 8);
    if (key == AT_PHDR) phdr = value;
    if (key == AT_PHNUM) phnum = value;
  }
  if (phdr == 0 || phnum == 0 || phnum > 256) return out;
  std::vector<Elf64_Phdr> headers(phnum);
  if (!memory.read(phdr, headers.data(), phnum * sizeof(Elf64_Phdr))) return out;
  uint64_t bias = 0;
  uint64_t dynamic = 0;
  for (const auto& h : headers) {
    if (h.p_type == PT_PHDR) bias = phdr - h.p_vaddr;
  }
  for (const auto& h : headers) {
    if (h.p_type == PT_DYNAMIC) dynamic = bias + h.p_vaddr;
  }
  if (dynamic == 0) return out;
  uint64_t debug = 0;
  for (int i = 0; i < 1024 && debug == 0; ++i) {
    Elf64_Dyn entry;
    if (!memory.read(dynamic + i * sizeof entry, &entry, sizeof entry) || entry.d_tag == DT_NULL) break;
    if (entry.d_tag == DT_DEBUG) debug = entry.d_un.d_ptr;
  }
  r_debug list;
  if (debug == 0 || !memory.read(debug, &list, sizeof list)) return out;
  std::set<uint64_t> seen;
  uint64_t entry = reinterpret_cast<uint64_t>(list.r_map);
  // The public head of each entry: l_addr, l_name, l_ld, l_next, l_prev.
  constexpr size_t kEntryHead = 5 * sizeof(uint64_t);
  while (entry != 0 && seen.insert(entry).second && seen.size() < 4096) {
    uint64_t head[5];
    if (!memory.read(entry, head, sizeof head)) break;
    add_range(out, entry, kEntryHead);
    std::string name;
    if (head[1] != 0 && memory.read_text(head[1], 4096, name)) add_range(out, head[1], name.size() + 1);
    entry = head[3];
  }
  return out;
}

// The ranges not already inside a copied part of a segment, merged.
std::vector<Segment> extra_segments(std::vector<Range> ranges, const std::vector<Segment>& planned,
                                    const ProcessMemory& memory) {
  std::vector<Segment> out;
  std::erase_if(ranges, [&](const Range& r) {
    return std::any_of(planned.begin(), planned.end(), [&](const Segment& s) {
      return r.start >= s.address && r.end <= s.address + s.file_size;
    });
  });
  std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.start < b.start; });
  std::vector<Range> merged;
  for (const Range& r : ranges) {
    if (!merged.empty() && r.start <= merged.back().end) {
      merged.back().end = std::max(merged.back().end, r.end);
    } else {
      merged.push_back(r);
    }
  }
  for (const Range& r : merged) {
    Segment s;
    s.address = r.start;
    s.size = s.file_size = r.end - r.start;
    s.flags = PF_R | PF_W;
    s.bytes.resize(s.size);
    if (!memory.read(r.start, s.bytes.data(), s.bytes.size())) continue;
    out.push_back(std::move(s));
  }
  return out;
}

class Notes {
 public:
  template <class T>
  void add(const char* name, uint32_t type, const T& desc) {
    add_bytes(name, type, &desc, sizeof desc);
  }
  void add_bytes(const char* name, uint32_t type, const void* desc, size_t size) {
    Elf64_Nhdr header{static_cast<Elf64_Word>(std::strlen(name) + 1), static_cast<Elf64_Word>(size), type};
    append(&header, sizeof header);
    append(name, header.n_namesz);
    pad();
    append(desc, size);
    pad();
  }
  const std::string& bytes() const { return bytes_; }

 private:
  void append(const void* p, size_t n) { bytes_.append(static_cast<const char*>(p), n); }
  void pad() { bytes_.resize((bytes_.size() + 3) & ~size_t{3}, '\0'); }
  std::string bytes_;
};

struct ProcessFacts {
  pid_t ppid = 0, pgrp = 0, sid = 0;
  char state = 'R';
};

ProcessFacts read_facts(pid_t pid) {
  ProcessFacts f;
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return f;
  std::istringstream rest(stat.substr(close + 1));
  rest >> f.state >> f.ppid >> f.pgrp >> f.sid;
  return f;
}

elf_prpsinfo process_info(pid_t pid, const ProcessFacts& facts) {
  elf_prpsinfo info{};
  info.pr_state = 0;
  info.pr_sname = facts.state;
  info.pr_pid = pid;
  info.pr_ppid = facts.ppid;
  info.pr_pgrp = facts.pgrp;
  info.pr_sid = facts.sid;
  info.pr_uid = getuid();
  info.pr_gid = getgid();
  std::string comm = read_file("/proc/" + std::to_string(pid) + "/comm");
  if (!comm.empty() && comm.back() == '\n') comm.pop_back();
  std::strncpy(info.pr_fname, comm.c_str(), sizeof info.pr_fname - 1);
  std::string args = read_file("/proc/" + std::to_string(pid) + "/cmdline");
  std::replace(args.begin(), args.end(), '\0', ' ');
  while (!args.empty() && args.back() == ' ') args.pop_back();
  std::strncpy(info.pr_psargs, args.c_str(), sizeof info.pr_psargs - 1);
  return info;
}

// Like the kernel, every thread carries the signal the process dies of: gdb takes it from the
// last thread's status.
elf_prstatus thread_status(const ThreadState& t, int signal, const ProcessFacts& facts) {
  elf_prstatus status{};
  status.pr_info.si_signo = signal;
  status.pr_cursig = static_cast<short>(signal);
  status.pr_pid = t.tid;
  status.pr_ppid = facts.ppid;
  status.pr_pgrp = facts.pgrp;
  status.pr_sid = facts.sid;
  static_assert(sizeof status.pr_reg == sizeof t.regs);
  std::memcpy(&status.pr_reg, &t.regs, sizeof t.regs);
  return status;
}

// NT_FILE: which file backs which mapping, so gdb can name them.
std::string file_note(const std::vector<Mapping>& mappings) {
  std::vector<const Mapping*> files;
  for (const Mapping& m : mappings) {
    if (m.file_backed()) files.push_back(&m);
  }
  std::string out;
  auto put = [&](uint64_t v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); };
  put(files.size());
  put(kPageSize);
  for (const Mapping* m : files) {
    put(m->start);
    put(m->end);
    put(m->offset / kPageSize);
  }
  for (const Mapping* m : files) out.append(m->path.c_str(), m->path.size() + 1);
  return out;
}

bool all_zero(const char* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

// Copies the segment's bytes into the core page by page; pages that are zero or not in use stay
// holes. A stack's segment begins inside a page: of that page only its part from there is read.
std::string copy_pages(const Segment& s, const ProcessMemory& memory, int fd) {
  constexpr size_t kChunkPages = 256;
  std::vector<char> buffer(kPageSize);
  const uint64_t end = s.address + s.file_size;
  const uint64_t first_page = s.address / kPageSize * kPageSize;
  for (uint64_t chunk = first_page; chunk < end; chunk += kChunkPages * kPageSize) {
    const size_t count = std::min<uint64_t>(kChunkPages, (end - chunk + kPageSize - 1) / kPageSize);
    std::vector<bool> in_use = s.fill == Fill::kUsedPages ? memory.pages_in_use(chunk, count)
                                                          : std::vector<bool>(count, true);
    for (size_t i = 0; i < count; ++i) {
      if (!in_use[i]) continue;
      const uint64_t from = std::max(chunk + i * kPageSize, s.address);
      const size_t size = std::min(chunk + (i + 1) * kPageSize, end) - from;
      // A page that cannot be read (a file mapping past its file's end) stays a hole.
      if (!memory.read(from, buffer.data(), size) || all_zero(buffer.data(), size)) continue;
      const off_t at = static_cast<off_t>(s.file_offset + (from - s.address));
      if (pwrite(fd, buffer.data(), size, at) != static_cast<ssize_t>(size)) {
        return os_error("cannot write the dump", errno == 0 ? EIO : errno);
      }
    }
  }
  return {};
}

std::string write_all(int fd, const std::string& bytes, uint64_t offset) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return os_error("cannot write the dump", n < 0 ? errno : ENOSPC);
    done += static_cast<size_t>(n);
  }
  return {};
}

// "2 of 9 threads missing: cannot attach to thread 28033: Operation not permitted (os error 1)".
std::string missing_text(const MissingThreads& missing, size_t in_dump) {
  return std::to_string(missing.count) + " of " + std::to_string(missing.count + in_dump) +
         " threads missing: " + missing.first_reason;
}

std::string write_core_file(const CoreRequest& request, int fd, std::string& missing_out) {
  StoppedThreads stopped(request.pid);
  MissingThreads missing = stopped.missing();
  if (stopped.tids().empty()) return missing.count ? missing.first_reason : "the process has no threads to dump";

  ProcessMemory memory(request.pid);
  if (!memory.ok()) return os_error("cannot read the process's memory", errno);

  // The focus thread first: gdb shows the first thread of a core as the current one.
  std::vector<ThreadState> threads;
  for (pid_t tid : stopped.tids()) {
    ThreadState t;
    if (read_registers(tid, t)) {
      threads.push_back(t);
    } else {
      missing.add(os_error("cannot read the registers of thread " + std::to_string(tid), errno));
    }
  }
  if (threads.empty()) return "cannot read the registers of any thread";
  if (missing.count) missing_out = missing_text(missing, threads.size());
  std::stable_partition(threads.begin(), threads.end(),
                        [&](const ThreadState& t) { return t.tid == request.focus_tid; });

  std::vector<uint64_t> stack_pointers;
  for (const ThreadState& t : threads) stack_pointers.push_back(t.regs.rsp);
  std::string siginfo;
  if (threads.front().tid == request.focus_tid && request.context_address) {
    use_fault_registers(memory, request.context_address, threads.front());
    stack_pointers.push_back(threads.front().regs.rsp);  // the stack it was on, besides the handler's
  }
  if (request.signal != 0 && request.siginfo_address) {
    siginfo.resize(sizeof(siginfo_t));
    if (!memory.read(request.siginfo_address, siginfo.data(), siginfo.size())) siginfo.clear();
  }

  const std::vector<Mapping> mappings = read_mappings(request.pid);
  if (mappings.empty()) return "cannot read the process's mappings";
  const std::string auxv = read_file("/proc/" + std::to_string(request.pid) + "/auxv");
  std::vector<Segment> segments = plan_segments(mappings, stack_pointers, memory);
  std::vector<Segment> extra = extra_segments(library_list_ranges(memory, auxv), segments, memory);
  std::move(extra.begin(), extra.end(), std::back_inserter(segments));
  // The ELF header counts program headers in 16 bits; places without content go first.
  constexpr size_t kMaxSegments = 0xFFFE;
  if (segments.size() > kMaxSegments) {
    std::erase_if(segments, [](const Segment& s) { return s.file_size == 0; });
    if (segments.size() > kMaxSegments) segments.resize(kMaxSegments);
  }

  const ProcessFacts facts = read_facts(request.pid);
  Notes notes;
  for (size_t i = 0; i < threads.size(); ++i) {
    notes.add("CORE", NT_PRSTATUS, thread_status(threads[i], request.signal, facts));
    if (i == 0) {
      notes.add("CORE", NT_PRPSINFO, process_info(request.pid, facts));
      if (!siginfo.empty()) notes.add_bytes("CORE", NT_SIGINFO, siginfo.data(), siginfo.size());
      notes.add_bytes("CORE", NT_AUXV, auxv.data(), auxv.size());
      const std::string files = file_note(mappings);
      notes.add_bytes("CORE", NT_FILE, files.data(), files.size());
    }
  }

  const uint64_t headers_size = sizeof(Elf64_Ehdr) + (segments.size() + 1) * sizeof(Elf64_Phdr);
  uint64_t cursor = (headers_size + notes.bytes().size() + kPageSize - 1) / kPageSize * kPageSize;
  // Copied pages keep their place within a page in the file too (a stack's segment starts
  // inside one), so the file's pages line up with memory's and untouched ones stay holes.
  for (Segment& s : segments) {
    if (s.bytes.empty()) cursor = (cursor + kPageSize - 1) / kPageSize * kPageSize + s.address % kPageSize;
    s.file_offset = cursor;
    cursor += (s.file_size + 15) / 16 * 16;
    if (s.bytes.empty()) cursor = (cursor + kPageSize - 1) / kPageSize * kPageSize;
  }
  if (ftruncate(fd, static_cast<off_t>(cursor)) != 0) return os_error("cannot write the dump", errno);

  std::string header(headers_size, '\0');
  Elf64_Ehdr eh{};
  std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
  eh.e_ident[EI_CLASS] = ELFCLASS64;
  eh.e_ident[EI_DATA] = ELFDATA2LSB;
  eh.e_ident[EI_VERSION] = EV_CURRENT;
  eh.e_ident[EI_OSABI] = ELFOSABI_NONE;
  eh.e_type = ET_CORE;
  eh.e_machine = EM_X86_64;
  eh.e_version = EV_CURRENT;
  eh.e_phoff = sizeof(Elf64_Ehdr);
  eh.e_ehsize = sizeof(Elf64_Ehdr);
  eh.e_phentsize = sizeof(Elf64_Phdr);
  eh.e_phnum = static_cast<Elf64_Half>(segments.size() + 1);
  std::memcpy(header.data(), &eh, sizeof eh);
  auto* ph = reinterpret_cast<Elf64_Phdr*>(header.data() + sizeof eh);
  ph[0] = Elf64_Phdr{PT_NOTE, 0, headers_size, 0, 0, notes.bytes().size(), 0, 4};
  for (size_t i = 0; i < segments.size(); ++i) {
    const Segment& s = segments[i];
    ph[i + 1] = Elf64_Phdr{PT_LOAD, s.flags, s.file_offset, s.address, 0, s.file_size, s.size,
                           s.bytes.empty() ? kPageSize : 1};
  }
  if (auto failed = write_all(fd, header + notes.bytes(), 0); !failed.empty()) return failed;

  for (const Segment& s : segments) {
    std::string failed = s.bytes.empty() ? (s.file_size ? copy_pages(s, memory, fd) : std::string())
                                         : write_all(fd, s.bytes, s.file_offset);
    if (!failed.empty()) return failed;
  }
  return {};
}

}  // namespace

CoreOutcome write_core(const CoreRequest& request, int fd) {
  CoreOutcome outcome;
  outcome.failure = write_core_file(request, fd, outcome.missing);
  if (!outcome.failure.empty()) outcome.missing.clear();
  return outcome;
}

}  // namespace lumaret::platform
