// The two hidden routines that describe the library to its build tooling:
// the routine descriptors as an R list, and the text of R/wrappers.R.
#include <optional>
#include <string>
#include <vector>

#include "routines.h"

namespace quindle {
namespace r {

namespace {

// Turns one descriptor into a named R list, with a nested list per argument. A routine without
// arguments gets an empty list there.
Held describe(const RoutineDescriptor& d) {
  std::vector<Held> args;
  for (const ArgDescriptor& a : d.args) {
    args.push_back(NamedList().add("name", a.name).add("arg_type", a.kind).finish());
  }
  const std::string name = d.name;
  // NamedList stores the key pointers without copying the text, so keys must outlive finish();
  // string literals do.
  return NamedList()
      .add("doc", d.doc())
      .add("native_name", name)
      .add("mod_name", name)
      .add("r_name", name)
      .add("c_name", d.c_name())
      .add("args", unnamed_list(args))
      .add("return_type", return_kind_name(d.returns))
      .add("hidden", d.hidden)
      .add("invisible", std::optional<bool>())  // not specified: NA
      .finish();
}

// A name beginning with an underscore is written between backquotes, and a
// leading "r#" is dropped.
std::string r_identifier(const std::string& name) {
  // With position 0, rfind can match only at the start, so this is a prefix test. Stripping comes
  // first: "r#_x" gives "_x", which is then quoted.
  std::string s = name.rfind("r#", 0) == 0 ? name.substr(2) : name;
  if (!s.empty() && s[0] == '_') return "`" + s + "`";
  return s;
}

// Writes one documented R function per visible routine. With use_symbols, rs_levinson becomes:
// rs_levinson <- function(x, k_max) .Call(wrap__rs_levinson, x, k_max). Without it, the C name is
// quoted and a PACKAGE argument is appended.
std::string wrapper_text(bool use_symbols, const std::string& package) {
  std::string out;
  for (const RoutineDescriptor* routine : routine_table()) {
    const RoutineDescriptor& d = *routine;
    if (d.hidden) continue;
    std::string doc = d.doc();
    out += "#'";
    // Each line of the documentation needs its own roxygen prefix. The space after the prefix
    // comes from the text itself, which starts every line with one.
    for (char c : doc) {
      if (c == '\n') {
        out += "\n#'";
      } else {
        out += c;
      }
    }
    out += "\n";
    std::string arg_list;
    std::string call_args;
    for (std::size_t i = 0; i < d.args.size(); ++i) {
      const std::string a = r_identifier(d.args[i].name);
      // Parameters need a comma only between them, but call arguments follow the C name, so each
      // of those carries a leading comma.
      if (i > 0) arg_list += ", ";
      arg_list += a;
      call_args += ", " + a;
    }
    out += r_identifier(d.name) + " <- function(" + arg_list + ") .Call(";
    out += use_symbols ? d.c_name() : "\"" + d.c_name() + "\"";
    out += call_args;
    if (!use_symbols) out += ", PACKAGE = \"" + package + "\"";
    out += ")\n\n";
  }
  return out;
}

// Hidden routines are described here too, although the wrapper text skips them. The impls element
// is always an empty list.
Values<3> metadata(const CallContext&) {
  std::vector<Held> functions;
  for (const RoutineDescriptor* d : routine_table()) functions.push_back(describe(*d));
  return values(package_name(), unnamed_list(functions), unnamed_list({}));
}

Held wrappers(const CallContext&, const bool& use_symbols, const std::string& package) {
  return to_r(wrapper_text(use_symbols, package));
}

constexpr auto kMetadata =
    declare_hidden("get_quindle_metadata", "Metadata access function.", ReturnKind::Metadata,
                   args(), results("name", "functions", "impls"), metadata);

constexpr auto kWrappers =
    declare_hidden("make_quindle_wrappers", "Wrapper generator.", ReturnKind::Text,
                   args(Logical{"use_symbols"}, Text{"package_name"}), results(), wrappers);

}  // namespace

extern const RoutineDescriptor get_quindle_metadata = routine<kMetadata>();
extern const RoutineDescriptor make_quindle_wrappers = routine<kWrappers>();

}  // namespace r
}  // namespace quindle
