/*
 * Captures call stacks as raw return addresses and later turns them into namespace, type, method
 * and parameter names. Capture only walks the stack with the unwinder; the costly work waits for
 * Resolve, which asks dladdr first, then a symbol table read from the module's ELF file, and then
 * demangles and parses the name. The parsed tables are cached per module path under a mutex. The
 * provider in use sits in an atomic pointer that starts at the built-in one and can be swapped at
 * run time.
 */
#include "lua/interop/StackTraceProvider.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <unwind.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace moon::lua {

namespace {

BacktraceProvider builtInProvider;
// Never null: it starts at the built-in provider and Install replaces null with it, so Current can
// dereference without a check.
std::atomic<StackTraceProvider*> currentProvider{&builtInProvider};

// Function symbols of one ELF file, sorted by address. Executables are not
// linked with -rdynamic, so dladdr cannot name their functions; their
// .symtab can.
class SymbolTable {
 public:
  // A file that cannot be read or parsed leaves the table empty, and Find then returns null for
  // every offset.
  explicit SymbolTable(const std::string& path) { Load(path); }

  // The symbol covering `offset` (an address relative to the load bias).
  const std::string* Find(uintptr_t offset) const {
    // upper_bound gives the first symbol that starts after the offset, so the candidate is the one
    // before it. With a symbol at 0x100 of size 0x20 and the next at 0x200, offset 0x110 finds the
    // first, while 0x150 falls in the gap and gives null.
    auto it = std::upper_bound(symbols_.begin(), symbols_.end(), offset,
                               [](uintptr_t value, const Symbol& s) { return value < s.start; });
    if (it == symbols_.begin()) return nullptr;
    --it;
    // A symbol of size 0 still covers its own start address.
    return offset < it->start + std::max<uintptr_t>(it->size, 1) ? &it->name : nullptr;
  }

 private:
  struct Symbol {
    uintptr_t start;
    uintptr_t size;
    std::string name;
  };

  void Load(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    // Parse reads the ELF header without a size check of its own, so a shorter file has to stop
    // here.
    if (fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(sizeof(Elf64_Ehdr))) {
      close(fd);
      return;
    }
    const auto size = static_cast<size_t>(st.st_size);
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    // The mapping stays valid after its descriptor is closed.
    close(fd);
    if (map == MAP_FAILED) return;
    Parse(static_cast<const unsigned char*>(map), size);
    munmap(map, size);
  }

  void Parse(const unsigned char* data, size_t size) {
    const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(data);
    if (std::memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 || eh->e_ident[EI_CLASS] != ELFCLASS64) return;
    if (eh->e_shoff == 0 || eh->e_shentsize != sizeof(Elf64_Shdr) ||
        eh->e_shoff + uint64_t{eh->e_shnum} * sizeof(Elf64_Shdr) > size) {
      return;
    }
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(data + eh->e_shoff);
    const Elf64_Shdr* table = nullptr;
    // The full symbol table is preferred; the dynamic one, which lists only the symbols used in
    // dynamic linking, serves files that were stripped of it.
    for (int pass = 0; pass < 2 && !table; ++pass) {
      const uint32_t wanted = pass == 0 ? SHT_SYMTAB : SHT_DYNSYM;
      for (unsigned i = 0; i < eh->e_shnum; ++i) {
        if (sections[i].sh_type == wanted) table = &sections[i];
      }
    }
    if (!table || table->sh_link >= eh->e_shnum || table->sh_entsize != sizeof(Elf64_Sym)) return;
    // For a symbol table section, sh_link is the index of the section that holds its names.
    const Elf64_Shdr& strings = sections[table->sh_link];
    if (table->sh_offset + table->sh_size > size || strings.sh_offset + strings.sh_size > size) return;
    const auto* syms = reinterpret_cast<const Elf64_Sym*>(data + table->sh_offset);
    const char* names = reinterpret_cast<const char*>(data + strings.sh_offset);
    const size_t count = table->sh_size / sizeof(Elf64_Sym);
    // Executables linked at a fixed address hold absolute values; position-
    // independent files hold offsets from their load bias, like addresses do.
    for (size_t i = 0; i < count; ++i) {
      const Elf64_Sym& s = syms[i];
      const unsigned type = ELF64_ST_TYPE(s.st_info);
      // Undefined entries are imports whose code lives in another module, so they cover no address
      // here.
      if ((type != STT_FUNC && type != STT_GNU_IFUNC) || s.st_value == 0 || s.st_shndx == SHN_UNDEF) continue;
      if (s.st_name >= strings.sh_size) continue;
      const char* name = names + s.st_name;
      // The name is copied because the mapping goes away after Parse, and strnlen keeps the read
      // inside the string table.
      symbols_.push_back({static_cast<uintptr_t>(s.st_value), static_cast<uintptr_t>(s.st_size),
                          std::string(name, strnlen(name, strings.sh_size - s.st_name))});
    }
    // Find does a binary search and relies on this order.
    std::sort(symbols_.begin(), symbols_.end(), [](const Symbol& a, const Symbol& b) { return a.start < b.start; });
  }

  std::vector<Symbol> symbols_;
};

struct ModuleHit {
  uintptr_t address = 0;
  std::string path;
  uintptr_t bias = 0;
  bool found = false;
};

// Callback for dl_iterate_phdr: returning 1 ends the iteration at the module whose loaded segment
// contains the address, 0 moves on to the next module.
int FindModule(dl_phdr_info* info, size_t, void* data) {
  auto* hit = static_cast<ModuleHit*>(data);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
    if (hit->address >= start && hit->address < start + ph.p_memsz) {
      // The main program is reported with an empty name, so its file is reached through /proc.
      hit->path = (info->dlpi_name && info->dlpi_name[0]) ? info->dlpi_name : "/proc/self/exe";
      hit->bias = info->dlpi_addr;
      hit->found = true;
      return 1;
    }
  }
  return 0;
}

std::mutex tablesMutex;
std::map<std::string, std::unique_ptr<SymbolTable>> tables;

std::string SymbolFromElf(uintptr_t address) {
  ModuleHit hit;
  hit.address = address;
  dl_iterate_phdr(FindModule, &hit);
  // The vdso is mapped by the kernel and has no file on disk to read.
  if (!hit.found || hit.path.rfind("linux-vdso", 0) == 0) return {};
  // Held through the lookup and the copy of the name, so a module's file is parsed once even when
  // several threads resolve at the same time.
  std::lock_guard<std::mutex> lock(tablesMutex);
  auto& table = tables[hit.path];
  if (!table) table = std::make_unique<SymbolTable>(hit.path);
  const std::string* name = table->Find(address - hit.bias);
  return name ? *name : std::string();
}

std::string Demangle(const std::string& symbol) {
  int status = 0;
  char* text = abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status);
  if (status != 0 || !text) return symbol;  // a C name, or not a mangled one
  std::string result(text);
  // __cxa_demangle allocates its result with malloc, so it has to be released with free.
  std::free(text);
  return result;
}

void Trim(std::string& s) {
  const auto begin = s.find_first_not_of(' ');
  if (begin == std::string::npos) {
    s.clear();
    return;
  }
  // The tail goes first, because erasing the front would shift the text that begin was measured
  // on.
  s.erase(s.find_last_not_of(' ') + 1);
  s.erase(0, begin);
}

bool EndsWithWord(const std::string& s, const char* word) {
  const size_t n = std::strlen(word);
  if (s.size() < n || s.compare(s.size() - n, n, word) != 0) return false;
  if (s.size() == n) return true;
  const char before = s[s.size() - n - 1];
  // A word such as const must stand alone, so a name like isconst keeps its ending; the symbols &
  // and && need no separator before them.
  return before == ' ' || before == ')' || !std::isalnum(static_cast<unsigned char>(word[0]));
}

void EraseAll(std::string& s, const std::string& what) {
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at)) s.erase(at, what.size());
}

// Splits at `separator` outside (), <>, [] and {}.
std::vector<std::string> SplitTopLevel(const std::string& s, const std::string& separator) {
  // The result has at least one part, even for an empty string, which lets callers use back()
  // directly. Splitting "A<b,c>,d" at a comma gives "A<b,c>" and "d".
  std::vector<std::string> parts;
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '(' || c == '<' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == '>' || c == ']' || c == '}') {
      --depth;
    } else if (depth == 0 && s.compare(i, separator.size(), separator) == 0) {
      parts.push_back(s.substr(start, i - start));
      // Stops on the separator's last character, since the loop's own increment then reaches the
      // next part.
      i += separator.size() - 1;
      start = i + 1;
    }
  }
  parts.push_back(s.substr(start));
  return parts;
}

// A demangled name does not say whether a component is a class or a namespace, so this is a
// heuristic: an upper-case initial, template arguments, a leading brace as in a lambda, or a
// method named like a constructor or destructor of the component.
bool LooksLikeType(const std::string& component, const std::string& method) {
  if (component.empty() || component == "(anonymous namespace)") return false;
  const std::string bare = component.substr(0, component.find('<'));
  return std::isupper(static_cast<unsigned char>(component[0])) || component.find('<') != std::string::npos ||
         component[0] == '{' || method == bare || method == "~" + bare;
}

}  // namespace

StackTraceProvider& StackTraceProvider::Current() { return *currentProvider.load(std::memory_order_acquire); }

// Returns the provider that was current, so a caller can put it back later; null selects the
// built-in one. Only the pointer is stored, so the provider must outlive its time as the current
// one.
StackTraceProvider* StackTraceProvider::Install(StackTraceProvider* provider) {
  return currentProvider.exchange(provider ? provider : &builtInProvider, std::memory_order_acq_rel);
}

namespace {

struct UnwindWalk {
  CapturedTrace* out;
  int toSkip;
};

_Unwind_Reason_Code CollectFrame(_Unwind_Context* context, void* data) {
  auto* walk = static_cast<UnwindWalk*>(data);
  if (walk->toSkip > 0) {
    --walk->toSkip;
    return _URC_NO_REASON;
  }
  const uintptr_t ip = _Unwind_GetIP(context);
  if (ip == 0) return _URC_END_OF_STACK;
  // The write comes before the capacity check, so count must be below kMaxFrames on entry; Capture
  // starts it at 0 and the return below ends the walk once the array is full.
  walk->out->frames[walk->out->count++] = reinterpret_cast<void*>(ip);
  return walk->out->count < CapturedTrace::kMaxFrames ? _URC_NO_REASON : _URC_END_OF_STACK;
}

}  // namespace

// The unwinder directly rather than backtrace(): sanitizers intercept the
// latter, which would shift every skip count by their own frame.
[[gnu::noinline]] void BacktraceProvider::Capture(int skip, CapturedTrace& out) {
  out.count = 0;
  // The extra 1 counts on this function having a frame of its own, hence the noinline. A skip of 2
  // drops three frames, and a negative skip counts as 0.
  UnwindWalk walk{&out, 1 + std::max(skip, 0)};  // the first frame is this function
  _Unwind_Backtrace(CollectFrame, &walk);
}

std::vector<StackFrame> BacktraceProvider::Resolve(const CapturedTrace& trace) {
  std::vector<StackFrame> frames;
  frames.reserve(static_cast<size_t>(trace.count));
  for (int i = 0; i < trace.count; ++i) {
    // A return address can lie just past its caller's last instruction.
    const uintptr_t address = reinterpret_cast<uintptr_t>(trace.frames[i]) - 1;
    std::string symbol;
    Dl_info info{};
    // dladdr sees only dynamic symbols, so functions it cannot name go on to the ELF table.
    if (dladdr(reinterpret_cast<void*>(address), &info) && info.dli_sname) symbol = info.dli_sname;
    if (symbol.empty()) symbol = SymbolFromElf(address);
    // An address without a name still adds an empty frame, which keeps the result aligned with the
    // trace.
    frames.push_back(symbol.empty() ? StackFrame{} : ParseFunctionName(Demangle(symbol)));
  }
  return frames;
}

// Works from the end of the name to its front. "void ns::Foo<int>::Bar(int, char) const" loses
// const, gives up the parameters int and char, drops the return type void, and ends as method Bar,
// type Foo<int> and namespace ns.
StackFrame BacktraceProvider::ParseFunctionName(const std::string& demangled) {
  std::string s = demangled;
  // Clone suffixes (" [clone .cold]") and trailing qualifiers say nothing
  // about which function this is.
  for (bool changed = true; changed;) {
    // One suffix is removed per round, because removing it can expose another: "f() const [clone
    // .cold]" takes two rounds.
    changed = false;
    Trim(s);
    if (!s.empty() && s.back() == ']') {
      const size_t open = s.rfind(" [");
      if (open != std::string::npos) {
        s.erase(open);
        changed = true;
        continue;
      }
    }
    // "&&" is tried before "&" so that it comes off whole.
    for (const char* q : {"const", "volatile", "noexcept", "&&", "&"}) {
      if (EndsWithWord(s, q) && s.size() > std::strlen(q)) {
        s.erase(s.size() - std::strlen(q));
        changed = true;
        break;
      }
    }
  }
  EraseAll(s, "[abi:cxx11]");

  StackFrame frame;
  std::string name = s;
  if (!s.empty() && s.back() == ')') {
    int depth = 0;
    size_t open = std::string::npos;
    // Scanning backwards with a depth count finds the parenthesis that opens the parameter list,
    // even when a parameter is a function pointer with parentheses of its own.
    for (size_t i = s.size(); i-- > 0;) {
      if (s[i] == ')') {
        ++depth;
      } else if (s[i] == '(' && --depth == 0) {
        open = i;
        break;
      }
    }
    // A match at position 0 would leave no function name in front of it, so the text is then kept
    // whole.
    if (open != std::string::npos && open > 0) {
      const std::string params = s.substr(open + 1, s.size() - open - 2);
      name = s.substr(0, open);
      // Splitting an empty list would yield one empty parameter.
      if (!params.empty()) {
        for (std::string p : SplitTopLevel(params, ",")) {
          Trim(p);
          frame.parameterTypes.push_back(p);
        }
      }
    }
  }

  // An operator's name holds symbols the splitting below must not see.
  std::string method;
  const size_t op = name.rfind("operator");
  // The word must begin a component, so my_operator is not taken for an operator.
  // "ns::Foo::operator()" gives the method "operator()" and leaves "ns::Foo".
  if (op != std::string::npos && (op == 0 || name[op - 1] == ':' || name[op - 1] == ' ')) {
    method = name.substr(op);
    name.erase(op);
    if (name.size() >= 2 && name.compare(name.size() - 2, 2, "::") == 0) name.erase(name.size() - 2);
  }
  // A leading return type (template functions) ends at a top-level space.
  const std::vector<std::string> words = SplitTopLevel(name, " ");
  name = words.back();
  if (words.size() > 1 && name.empty() && !method.empty()) name = words[words.size() - 2];

  std::vector<std::string> parts = name.empty() ? std::vector<std::string>{} : SplitTopLevel(name, "::");
  if (method.empty()) {
    if (parts.empty()) return frame;
    method = parts.back();
    parts.pop_back();
  }
  frame.method = method;
  if (!parts.empty() && LooksLikeType(parts.back(), method)) {
    frame.typeName = parts.back();
    parts.pop_back();
  }
  // Enclosing classes end up here too: for ns::Outer::Inner::f the type is Inner and the namespace
  // ns::Outer.
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) frame.nameSpace += "::";
    frame.nameSpace += parts[i];
  }
  return frame;
}

}  // namespace moon::lua
