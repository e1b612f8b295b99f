#include "host/line/line_editor.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "fakes/fake_line.h"

namespace bv::host {

std::ostream& operator<<(std::ostream& os, const Key& k) {
  static const char* const names[] = {"Char", "Enter", "Backspace", "Up",  "Down",
                                      "F8",   "F9",    "F10",       "Esc", "Other"};
  os << names[static_cast<int>(k.type)];
  if (k.ch != 0) os << "(" << int(k.ch) << ")";
  return os;
}

namespace {

using bv::testing::FakeLine;
using T = Key::Type;

Key ch(unsigned char c) {
  return Key{T::Char, c};
}
Key key(T t) {
  return Key{t, 0};
}

TEST(HostKeyDecoder, BytesToKeys) {
  struct Case {
    std::string in;
    std::vector<Key> keys;
  };
  const Case cases[] = {
      {"a~ ", {ch('a'), ch('~'), ch(' ')}},
      {"\x82\xff\x9b", {ch(0x82), ch(0xff), ch(0x9b)}},  // CP437 text
      {"\r", {key(T::Enter)}},
      {"\n", {key(T::Enter)}},
      {"\r\n", {key(T::Enter)}},
      {std::string("\r\0", 2), {key(T::Enter)}},
      {"\r\r", {key(T::Enter), key(T::Enter)}},
      {"\n\n", {key(T::Enter), key(T::Enter)}},
      {"\n\r", {key(T::Enter), key(T::Enter)}},
      {"\r\n\n", {key(T::Enter), key(T::Enter)}},
      {"\b\x7f", {key(T::Backspace), key(T::Backspace)}},
      {"\x01\t", {Key{T::Other, 1}, Key{T::Other, 9}}},
      {"\x1b[A\x1bOA", {key(T::Up), key(T::Up)}},
      {"\x1b[B\x1bOB", {key(T::Down), key(T::Down)}},
      {"\x1b[19~\x1b[20~\x1b[21~", {key(T::F8), key(T::F9), key(T::F10)}},
      {"\x1b[15~", {key(T::Other)}},
      {"\x1b[19;2~", {key(T::Other)}},  // shifted F8
      {"\x1b[C\x1b[D", {key(T::Other), key(T::Other)}},
      {"\x1b[1;5A", {key(T::Other)}},
      {"\x1bOP\x1bO2S", {key(T::Other), key(T::Other)}},
      {"\x1b[[A\x1b[[E", {key(T::Other), key(T::Other)}},  // Linux console F1, F5
      {"\x1b", {key(T::Esc)}},
      {"\x1b\x1b[A", {key(T::Esc), key(T::Up)}},
      {"\x1b\r", {key(T::Esc), key(T::Enter)}},
      {"\x1bx", {key(T::Other)}},  // Alt-x
      {"\x1b[", {key(T::Other)}},
      {"\x1bO", {key(T::Other)}},
      {"\x1b[1\ra", {key(T::Other), key(T::Enter), ch('a')}},
      {"\x1b[12\x1b[A", {key(T::Other), key(T::Up)}},
      {"\x1b[" + std::string(100, '1') + "~x", {key(T::Other), ch('x')}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(decode_keys(c.in), c.keys) << ::testing::PrintToString(c.in);
}

TEST(HostKeyDecoder, LoneEscWaitsForFlushTimeout) {
  KeyDecoder d;
  d.feed(0x1b);
  EXPECT_TRUE(d.pending());
  EXPECT_EQ(d.next(), std::nullopt);
  d.flush_timeout();
  EXPECT_FALSE(d.pending());
  EXPECT_EQ(d.next(), key(T::Esc));
  d.flush_timeout();  // nothing pending: no key
  EXPECT_EQ(d.next(), std::nullopt);
  d.feed('x');  // after the Esc, a plain x
  EXPECT_EQ(d.next(), ch('x'));
}

// An idle tick that must not come.
void no_tick(int ticks) {
  ADD_FAILURE() << "idle tick " << ticks;
}

struct Editor {
  FakeLine line;
  std::string echoed;
  LineEditor editor{line, [this](std::string_view s) { echoed += s; }};
};

struct Stop {};

TEST(HostLineEditor, InputToLineAndEcho) {
  struct Case {
    std::string in;
    std::size_t max;
    std::string line, echo;
  };
  const Case cases[] = {
      {"hello\r", 20, "hello", "hello"},
      {"hello\n", 20, "hello", "hello"},
      {"\r", 20, "", ""},
      {"hel\blo\r", 20, "helo", "hel\b \blo"},
      {"ab\x7f\x7f\x7f"
       "c\r",
       20, "c", "ab\b \b\b \bc"},  // the third erases nothing
      {"a\x1b[Ab\x1bOBc\x1b[19~d\x1b[1;5Ce\r", 20, "abcde", "abcde"},
      {"a\x01\tb\x1bxc\r", 20, "abc", "abc"},  // Alt-x is no text
      {"caf\x82\r", 20, "caf\x82", "caf\x82"},
      {"12345678\r", 5, "12345", "12345"},
      {"123\b45\r", 3, "124", "123\b \b4"},
      {"ab\r", 0, "", ""},
  };
  for (const Case& c : cases) {
    Editor e;
    e.line.feed(c.in);
    EXPECT_EQ(e.editor.read_line(c.max, no_tick), c.line) << ::testing::PrintToString(c.in);
    EXPECT_EQ(e.echoed, c.echo) << ::testing::PrintToString(c.in);
  }
}

// A pause's one-key answers: a stop letter or Esc ends a line that is still empty at
// once; elsewhere in a line they are text.
TEST(HostLineEditor, StopKeysEndAnEmptyLineAtOnce) {
  struct Case {
    std::string in;
    std::string line, echo;
  };
  const Case cases[] = {
      {"n", "N", "N"},          {"Q", "Q", "Q"},      {"\x1b", "\x1b", ""},
      {"\r", "", ""},           {"xn\r", "xn", "xn"}, {"x\x1b\r", "x", "x"},
      {"a\bn", "N", "a\b \bN"}, {"\x1b[A\r", "", ""},  // an arrow is no Esc
  };
  for (const Case& c : cases) {
    Editor e;
    e.editor.set_stop_keys("NQ");
    e.line.feed(c.in);
    EXPECT_EQ(e.editor.read_line(20, no_tick), c.line) << ::testing::PrintToString(c.in);
    EXPECT_EQ(e.echoed, c.echo) << ::testing::PrintToString(c.in);
  }
  // Without stop keys the same letter is the first of a line.
  Editor plain;
  plain.line.feed("n\r");
  EXPECT_EQ(plain.editor.read_line(20, no_tick), "n");
}

TEST(HostLineEditor, CrLfEndsOneLineOnly) {
  Editor e;
  e.line.feed("one\r\ntwo\r\n\r\n");
  EXPECT_EQ(e.editor.read_line(20, no_tick), "one");
  EXPECT_EQ(e.editor.read_line(20, no_tick), "two");
  EXPECT_EQ(e.editor.read_line(20, no_tick), "");
}

TEST(HostLineEditor, LfOfACrLfArrivingWithTheNextReadIsNotAnEmptyLine) {
  Editor e;
  e.line.feed("one\r");
  EXPECT_EQ(e.editor.read_line(20, no_tick), "one");
  e.line.feed("\ntwo\r");
  EXPECT_EQ(e.editor.read_line(20, no_tick), "two");
}

TEST(HostLineEditor, TenKilobyteLineIsCutToTheLimit) {
  Editor e;
  e.line.feed(std::string(10240, 'x') + "\r");
  EXPECT_EQ(e.editor.read_line(30, no_tick), std::string(30, 'x'));
  EXPECT_EQ(e.echoed, std::string(30, 'x'));

  Editor ring;
  ring.editor.set_ring_when_full(true);
  ring.line.feed("abcd\r");
  EXPECT_EQ(ring.editor.read_line(2, no_tick), "ab");
  EXPECT_EQ(ring.echoed, "ab\a\a");
}

TEST(HostLineEditor, HangUpGivesNoLine) {
  Editor e;
  e.line.feed("abc");
  EXPECT_EQ(e.editor.read_line(20, [&](int) { e.line.drop_carrier(); }), std::nullopt);
  EXPECT_EQ(e.editor.read_key(no_tick), std::nullopt);
}

TEST(HostLineEditor, IdleTicksCountSinceTheLastByteAndMayAbort) {
  Editor e;
  std::vector<int> ticks;
  auto tick = [&](int n) {
    ticks.push_back(n);
    if (ticks.size() == 2) e.line.feed("a");
    if (ticks.size() == 5) throw Stop{};
  };
  EXPECT_THROW(e.editor.read_line(20, tick), Stop);
  EXPECT_EQ(ticks, (std::vector<int>{1, 2, 1, 2, 3}));
}

TEST(HostLineEditor, LoneEscIsDroppedAndTheNextKeyIsText) {
  Editor e;
  e.line.feed("\x1b");
  int ticks = 0;
  auto tick = [&](int) {
    ++ticks;
    e.line.feed("x\r");
  };
  EXPECT_EQ(e.editor.read_line(20, tick), "x");
  EXPECT_EQ(ticks, 1);  // the ESC's short wait is no idle tick
  EXPECT_EQ(e.echoed, "x");
}

TEST(HostLineEditor, ReadKeyReportsSequencesWithoutEcho) {
  Editor e;
  e.line.feed("\x1b[20~q");
  EXPECT_EQ(e.editor.read_key(no_tick), key(T::F9));
  EXPECT_EQ(e.editor.read_key(no_tick), ch('q'));
  EXPECT_EQ(e.echoed, "");
}

}  // namespace
}  // namespace bv::host
