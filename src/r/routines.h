// One declaration per routine: its name, title, argument names and kinds,
// result names, and the C++ function that takes the converted arguments. The
// entry function R calls, the registration record, the metadata and the
// wrapper text are all generated from it.
//
// A routine is declared in the entry file of its subsystem:
//
//   Values<3> levinson(const CallContext& ctx, const SeriesArg& x,
//                      const std::size_t& k_max);
//   constexpr auto kLevinson = declare(
//       "rs_levinson", "Partial autocorrelations and innovation variances by Levinson",
//       args(Series{"x"}, Count<1>{"k_max"}), results("pacf", "sigma2", "phi"), levinson);
//   extern const RoutineDescriptor rs_levinson = routine<kLevinson>();
//
// and listed once, in registration order, in routines.cpp. The function's
// parameters must be exactly the converted types of the declared kinds, and it
// returns Values<N> for N result names, or one Held when the routine
// returns a single unnamed value; both are checked at compile time.
#ifndef QUINDLE_R_ROUTINES_H
#define QUINDLE_R_ROUTINES_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "boundary.h"
#include "convert.h"
#include "core.h"
#include "r_api.h"
#include "results.h"

namespace quindle {
namespace r {

// ---------------------------------------------------------------------------
// Argument kinds. Each is named in the metadata by `kind`, has the C++ type
// `type` the converted value takes, and converts an R value by the rules of
// convert.h.

struct Series {
  const char* name;
  static constexpr const char* kind = "series";
  using type = SeriesArg;
  type convert(SEXP x, const CallContext& ctx) const { return as_series(x, name, ctx); }
};

// An integer argument that is a count: converted by the `integer` rule, and a
// value below `Floor` is raised to it (order bounds are repaired, not rejected).
template <std::size_t Floor = 0>
struct Count {
  const char* name;
  static constexpr const char* kind = "integer";
  using type = std::size_t;
  type convert(SEXP x, const CallContext&) const { return count_at_least(as_integer(x), Floor); }
};

// An optional count (a maximum order, a memory, a window, a size): NULL and any
// negative value both ask for the default rule.
struct OptionalCount {
  const char* name;
  static constexpr const char* kind = "optional";
  using type = std::optional<std::size_t>;
  type convert(SEXP x, const CallContext&) const {
    if (x == R_NilValue) return std::nullopt;
    const std::int32_t v = as_integer(x);
    if (v < 0) return std::nullopt;
    return count_at_least(v, 0);
  }
};

struct Number {
  const char* name;
  static constexpr const char* kind = "number";
  using type = double;
  type convert(SEXP x, const CallContext&) const { return as_number(x); }
};

struct OptionalNumber {
  const char* name;
  static constexpr const char* kind = "optional";
  using type = std::optional<double>;
  type convert(SEXP x, const CallContext&) const {
    if (x == R_NilValue) return std::nullopt;
    return as_number(x);
  }
};

struct Text {
  const char* name;
  static constexpr const char* kind = "text";
  using type = std::string;
  type convert(SEXP x, const CallContext&) const { return as_text(x); }
};

struct Logical {
  const char* name;
  static constexpr const char* kind = "logical";
  using type = bool;
  type convert(SEXP x, const CallContext&) const { return as_logical(x); }
};

// ---------------------------------------------------------------------------
// Declarations.

// What a routine returns: a result that may instead be a failure (the method
// routines), the metadata list, or a text.
enum class ReturnKind { Fallible, Metadata, Text };

const char* return_kind_name(ReturnKind kind);

// The R values of a routine's N named results, in the order of its names.
template <std::size_t N>
using Values = std::array<Held, N>;

// Each argument converted to an R value by the result rules of results.h, in
// order.
template <class... T>
Values<sizeof...(T)> values(T&&... v) {
  return {to_r(std::forward<T>(v))...};
}

template <std::size_t N, class... Kinds>
struct Declaration {
  // A routine with named results returns their values; one with no names
  // returns its single value.
  using Output = std::conditional_t<N == 0, Held, Values<N>>;
  using Function = Output (*)(const CallContext&, const typename Kinds::type&...);

  const char* name;
  const char* title;
  ReturnKind returns;
  bool hidden;
  std::tuple<Kinds...> args;
  std::array<const char*, N> results;
  Function function;
};

template <class... Kinds>
constexpr std::tuple<Kinds...> args(Kinds... kinds) {
  return std::tuple<Kinds...>(kinds...);
}

template <class... Names>
constexpr std::array<const char*, sizeof...(Names)> results(Names... names) {
  return {names...};
}

// A method routine: visible, its result may instead be a failure.
template <std::size_t N, class... Kinds>
constexpr Declaration<N, Kinds...> declare(const char* name, const char* title,
                                           std::tuple<Kinds...> arguments,
                                           std::array<const char*, N> names,
                                           typename Declaration<N, Kinds...>::Function function) {
  return {name, title, ReturnKind::Fallible, false, arguments, names, function};
}

// A routine for the package's build tooling, kept out of the wrapper text.
template <std::size_t N, class... Kinds>
constexpr Declaration<N, Kinds...> declare_hidden(
    const char* name, const char* title, ReturnKind returns, std::tuple<Kinds...> arguments,
    std::array<const char*, N> names, typename Declaration<N, Kinds...>::Function function) {
  return {name, title, returns, true, arguments, names, function};
}

// ---------------------------------------------------------------------------
// Registration records.

struct ArgDescriptor {
  const char* name;
  const char* kind;  // "series", "integer", "number", "text", "logical", "optional"
};

struct RoutineDescriptor {
  const char* name;  // the routine name, e.g. "rs_levinson"
  const char* title;
  std::vector<ArgDescriptor> args;
  ReturnKind returns;
  bool hidden;
  DL_FUNC entry;  // takes one SEXP per argument

  std::string c_name() const { return std::string("wrap__") + name; }
  // Documentation text: " <title>.\n @noRd" for a visible routine, the title
  // itself for a hidden one.
  std::string doc() const;
};

// The routines in registration order.
const std::vector<const RoutineDescriptor*>& routine_table();

// The package name the descriptors belong to.
inline const char* package_name() { return "quindle"; }

namespace detail {

template <class Kind>
using SexpFor = SEXP;

template <class Decl>
struct Entry;

template <std::size_t N, class... Kinds>
struct Entry<Declaration<N, Kinds...>> {
  using Decl = Declaration<N, Kinds...>;

  // The .Call entry: one SEXP per declared argument.
  template <const Decl& D>
  static SEXP call(SexpFor<Kinds>... xs) {
    return run_routine(D.name, [&](const CallContext& ctx) -> Held {
      return convert_and_run<D>(ctx, std::index_sequence_for<Kinds...>(), xs...);
    });
  }

  // The arguments are converted in declared order (a braced list is evaluated
  // left to right), then the function runs, then its values become the R
  // result.
  template <const Decl& D, std::size_t... I>
  static Held convert_and_run(const CallContext& ctx, std::index_sequence<I...>,
                              SexpFor<Kinds>... xs) {
    const std::tuple<typename Kinds::type...> converted{std::get<I>(D.args).convert(xs, ctx)...};
    typename Decl::Output out = D.function(ctx, std::get<I>(converted)...);
    if constexpr (N == 0) {
      return out;
    } else {
      return named_list(D.results.data(), out.data(), N);
    }
  }

  template <std::size_t... I>
  static std::vector<ArgDescriptor> describe_args(const Decl& d, std::index_sequence<I...>) {
    return {ArgDescriptor{std::get<I>(d.args).name, Kinds::kind}...};
  }
};

}  // namespace detail

// The registration record of a declared routine.
template <const auto& D>
RoutineDescriptor routine() {
  using Decl = std::remove_cv_t<std::remove_reference_t<decltype(D)>>;
  using E = detail::Entry<Decl>;
  return RoutineDescriptor{
      D.name,
      D.title,
      E::describe_args(D, std::make_index_sequence<std::tuple_size_v<decltype(D.args)>>()),
      D.returns,
      D.hidden,
      reinterpret_cast<DL_FUNC>(&E::template call<D>)};
}

}  // namespace r
}  // namespace quindle

#endif  // QUINDLE_R_ROUTINES_H
