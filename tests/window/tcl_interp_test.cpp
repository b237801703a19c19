// Interp on a plain Tcl interpreter (no Tk, no display): word-list calls keep every value literal,
// and a C++ handler's exception becomes a Tcl error, never a crash.
#include "window/tcl_interp.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/tcl_fixture.h"

namespace dedup::window {
namespace {

class PlainTcl : public ::testing::Test {
 protected:
  void SetUp() override { testing::init_tcl_process(); }
  Interp tcl;
};

const char* const kAwkwardValues[] = {
    "D:\\资料\\{a} [exit] $x.txt",
    "中文 文件名  两个空格.docx",
    "{a b}",
    "a}b{",
    "[exit]",
    "[set ::hit 1]",
    "$x",
    "$env(HOME)",
    "a\\\"b",
    "\\",
    "",
    "line\nbreak;next",
    "🎉 完成",
};

TEST_F(PlainTcl, ValuesRoundTripThroughVariablesAndWordsUnchanged) {
  for (const char* value : kAwkwardValues) {
    SCOPED_TRACE(value);
    tcl.set_var("::v", value);
    EXPECT_EQ(tcl.get_var("::v"), value);
    EXPECT_EQ(tcl.call({"set", "::w", value}), value);
    // Through Tcl's character form and back (as text typed into a field or built by a dialog).
    EXPECT_EQ(tcl.call({"string", "range", value, "0", "end"}), value);
    EXPECT_EQ(tcl.list_elements(tcl.call_obj({"list", value, "tail"})),
              (std::vector<std::string>{value, "tail"}));
  }
  EXPECT_FALSE(tcl.var_exists("::hit")) << "a value was evaluated as a script";
}

TEST_F(PlainTcl, HandlerGetsEveryWordVerbatimAlsoThroughACommandList) {
  std::vector<std::string> got;
  tcl.create_command("::echo", [&](const std::vector<std::string>& args) { got = args; });
  const std::vector<std::string> words(std::begin(kAwkwardValues), std::end(kAwkwardValues));

  std::vector<TclObj> call_words{"::echo"};
  for (const auto& w : words) call_words.emplace_back(w);
  tcl.call(call_words);
  EXPECT_EQ(got, words);

  // A list's string form is one properly quoted command, as -command options and bind scripts
  // hold it.
  TclList command{"::echo"};
  for (const auto& w : words) command.add(w);
  got.clear();
  tcl.eval_literal(("eval " + TclList{command.str()}.str()).c_str());
  EXPECT_EQ(got, words);
  EXPECT_FALSE(tcl.var_exists("::hit"));
}

TEST_F(PlainTcl, HandlerExceptionBecomesTclError) {
  tcl.create_command("::boom", [](const auto&) { throw std::runtime_error("磁盘已满"); });
  tcl.create_command("::odd", [](const auto&) { throw 42; });

  EXPECT_EQ(Tcl_EvalEx(tcl.raw(), "::boom", -1, 0), TCL_ERROR);
  EXPECT_STREQ(Tcl_GetStringResult(tcl.raw()), "磁盘已满");
  // Tcl's own catch sees it as an ordinary error.
  EXPECT_EQ(tcl.eval_literal("catch ::odd msg; set msg"), "unknown C++ exception");
  try {
    tcl.call({"::boom"});
    ADD_FAILURE() << "no TclError";
  } catch (const TclError& e) {
    EXPECT_STREQ(e.what(), "磁盘已满");
  }
  EXPECT_THROW(tcl.call({"no_such_command"}), TclError);
}

TEST_F(PlainTcl, TimerExceptionBecomesBackgroundError) {
  std::vector<std::string> reported;
  tcl.create_command("::record", [&](const std::vector<std::string>& a) { reported.push_back(a[0]); });
  tcl.call({"interp", "bgerror", "", "::record"});
  bool later_ran = false;
  tcl.after(0, [] { throw std::runtime_error("pump failed"); });
  tcl.after(1, [&] { later_ran = true; });
  const auto cancelled = tcl.after(0, [] { ADD_FAILURE() << "cancelled timer ran"; });
  tcl.cancel_after(cancelled);
  bool timed_out = false;
  tcl.after(2000, [&] { timed_out = true; });
  // Background errors are reported from an idle handler, after the timers.
  while ((!later_ran || reported.empty()) && !timed_out) Tcl_DoOneEvent(TCL_ALL_EVENTS);
  EXPECT_EQ(reported, std::vector<std::string>{"pump failed"});
}

TEST_F(PlainTcl, DeletedCommandIsGoneAndHandlerFreed) {
  auto token = std::make_shared<int>(0);
  tcl.create_command("::held", [token](const auto&) {});
  EXPECT_EQ(token.use_count(), 2);
  tcl.delete_command("::held");
  EXPECT_EQ(token.use_count(), 1);
  EXPECT_THROW(tcl.call({"::held"}), TclError);
}

TEST_F(PlainTcl, CallsFromAnotherThreadAreRefused) {
  bool refused = false;
  std::thread([&] {
    try {
      tcl.set_var("::v", "x");
    } catch (const std::logic_error&) {
      refused = true;
    }
  }).join();
  EXPECT_TRUE(refused);
  EXPECT_FALSE(tcl.var_exists("::v"));
}

TEST(TclObj, CopySharesAndMoveStealsTheReference) {
  testing::init_tcl_process();
  TclObj a("值");
  Tcl_Obj* raw = a.get();
  {
    TclObj b = a;
    EXPECT_EQ(raw->refCount, 2);
    TclObj c = std::move(b);
    EXPECT_EQ(raw->refCount, 2);
    EXPECT_FALSE(b);
  }
  EXPECT_EQ(raw->refCount, 1);
  EXPECT_EQ(a.str(), "值");
}

}  // namespace
}  // namespace dedup::window
