/*
 * Feeds keys one at a time to a line editor and checks what each leaves behind: the return value,
 * the LineEditor fields, and the echoes and erases sent to the sink. The fixture zeroes the editor
 * and starts a line, then Type and Key pass bytes through kSink, whose callbacks append to
 * g_shown. The buffer outlives a line: its first heldLength bytes are the template that Ctrl-D and
 * Ctrl-F copy from, so tests spanning two lines call LineEditStart between them.
 */
#include "line_editor.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Everything the sink was told, in order: echoed bytes as themselves, each erase as '<'.
std::string g_shown;

void RecordEcho(uint8_t ch) { g_shown += static_cast<char>(ch); }
void RecordErase() { g_shown += '<'; }

// Both callbacks append to one string, so a test also sees the order of echoes and erases. A typed
// '<' would look the same as an erase, so a test that compares g_shown must not type one.
const LineEchoSink kSink{RecordEcho, RecordErase};

class LineEditorTest : public testing::Test {
protected:
    void SetUp() override {
        // The string is global and outlives each fixture object, so without this a test would see
        // the output of the one before.
        g_shown.clear();
        editor = LineEditor{};  // a program-wide object starts zeroed
        LineEditStart(editor);
    }

    // Feeds keys; expects none of them to finish the line.
    void Type(const std::string& keys) {
        // The loop goes by the string's length, so a zero byte inside it also reaches the editor.
        // A failure prints the key's number, since many keys here have no visible form.
        for (char c : keys) EXPECT_FALSE(LineEditKey(editor, static_cast<uint8_t>(c), kSink)) << int(c);
    }
    bool Key(uint8_t key) { return LineEditKey(editor, key, kSink); }

    std::string Line() const {
        return std::string(reinterpret_cast<const char*>(editor.buffer), static_cast<size_t>(editor.length));
    }
    // Reads the same buffer as Line but up to heldLength, because line and template share storage.
    // After "abcd" and two Backspaces, Line gives "ab" and Held gives "abcd".
    std::string Held() const {
        return std::string(reinterpret_cast<const char*>(editor.buffer), static_cast<size_t>(editor.heldLength));
    }

    LineEditor editor{};
};

// Each Ctrl code is its letter's place in the alphabet, such as 19 for S. They are char so that
// std::string(n, key) can build a run of them for Type.
constexpr char kCtrlA = 1, kCtrlD = 4, kCtrlF = 6, kBs = 8, kCtrlS = 19, kCtrlZ = 26, kEsc = 27;

TEST_F(LineEditorTest, StartResetsLengthAndKeepsTemplate) {
    Type("abc");
    // Set by hand because plain letters leave the flag false, and the reset could not be seen
    // otherwise.
    editor.extendedPending = true;
    LineEditStart(editor);
    EXPECT_EQ(editor.length, 0);
    EXPECT_FALSE(editor.extendedPending);
    EXPECT_EQ(editor.heldLength, 3);
    EXPECT_EQ(Held(), "abc");
}

TEST_F(LineEditorTest, TypingEchoesAndEnterFinishes) {
    Type("Hello");
    EXPECT_EQ(g_shown, "Hello");
    EXPECT_TRUE(Key(13));
    EXPECT_EQ(Line(), "Hello");
    EXPECT_EQ(editor.heldLength, 5);
    EXPECT_EQ(g_shown, "Hello");  // Enter itself shows nothing
}

TEST_F(LineEditorTest, EmptyLine) {
    EXPECT_TRUE(Key(13));
    EXPECT_EQ(editor.length, 0);
    EXPECT_EQ(editor.heldLength, 0);
    EXPECT_EQ(g_shown, "");
}

TEST_F(LineEditorTest, HighBytesAreCharacters) {
    // Gives seven keys, 32, 69, 106, 143, 180, 217 and 254, so the 255 and 128 typed next land at
    // indexes 7 and 8.
    for (int ch = 32; ch < 256; ch += 37) EXPECT_FALSE(Key(static_cast<uint8_t>(ch)));
    EXPECT_FALSE(Key(255));
    EXPECT_FALSE(Key(128));
    EXPECT_EQ(editor.length, 9);
    EXPECT_EQ(editor.buffer[7], 255);
    EXPECT_EQ(editor.buffer[8], 128);
    EXPECT_EQ(g_shown.size(), 9u);
}

TEST_F(LineEditorTest, TypingPastTheLimitIsIgnored) {
    std::string full(kLineMax, 'x');
    Type(full);
    EXPECT_EQ(editor.length, kLineMax);
    Type("yz");
    EXPECT_EQ(editor.length, kLineMax);
    EXPECT_EQ(editor.heldLength, kLineMax);
    EXPECT_EQ(g_shown, full);
    EXPECT_EQ(Line(), full);
    // Once room is made, typing works again.
    Type(std::string(1, kBs) + "q");
    // The refused "yz" left no echo and nothing to erase: Backspace takes away the last x, and q
    // fills its place.
    EXPECT_EQ(g_shown, full + "<q");
    EXPECT_TRUE(Key(13));
    EXPECT_EQ(Line(), std::string(kLineMax - 1, 'x') + "q");
}

TEST_F(LineEditorTest, BackspaceAndCtrlSRemoveOneCharacter) {
    Type("abcd");
    Type(std::string(1, kBs));
    EXPECT_EQ(Line(), "abc");
    Type(std::string(1, kCtrlS));
    EXPECT_EQ(Line(), "ab");
    EXPECT_EQ(g_shown, "abcd<<");
    EXPECT_EQ(editor.heldLength, 4);  // the removed characters stay as template
}

TEST_F(LineEditorTest, BackspaceOnEmptyLineDoesNothing) {
    Type(std::string(1, kBs));
    Type(std::string(1, kCtrlS));
    EXPECT_EQ(editor.length, 0);
    EXPECT_EQ(g_shown, "");
}

TEST_F(LineEditorTest, BackspaceThenCtrlDRestoresTheRemovedCharacter) {
    Type("abc");
    Type(std::string(1, kBs));
    // Backspace lowered length to 2 but left heldLength at 3, so the 'c' at index 2 is still held
    // and can be copied back.
    Type(std::string(1, kCtrlD));
    EXPECT_EQ(Line(), "abc");
    EXPECT_EQ(g_shown, "abc<c");
    Type(std::string(1, kCtrlD));  // nothing more held
    EXPECT_EQ(g_shown, "abc<c");
    EXPECT_TRUE(Key(13));
    EXPECT_EQ(Line(), "abc");
}

TEST_F(LineEditorTest, CtrlDWithEmptyTemplateDoesNothing) {
    Type(std::string(1, kCtrlD));
    Type(std::string(1, kCtrlF));
    EXPECT_EQ(editor.length, 0);
    EXPECT_EQ(g_shown, "");
}

TEST_F(LineEditorTest, SecondLineCtrlFRestoresTheRestOfTheFirstLine) {
    Type("hello world");
    ASSERT_TRUE(Key(13));
    g_shown.clear();

    LineEditStart(editor);
    Type("J");
    // The J replaced the 'h' at index 0 without shortening the template, so copying resumes at
    // index 1 with "ello world".
    Type(std::string(1, kCtrlF));
    EXPECT_EQ(g_shown, "Jello world");
    EXPECT_EQ(Line(), "Jello world");
    EXPECT_TRUE(Key(13));
    EXPECT_EQ(Line(), "Jello world");
}

TEST_F(LineEditorTest, SecondLineCtrlDCopiesOneAtATime) {
    Type("abc");
    ASSERT_TRUE(Key(13));
    g_shown.clear();
    LineEditStart(editor);
    Type(std::string(2, kCtrlD));
    EXPECT_EQ(g_shown, "ab");
    Type(std::string(1, kCtrlF));
    EXPECT_EQ(g_shown, "abc");
    Type(std::string(1, kCtrlF));  // nothing more
    EXPECT_EQ(g_shown, "abc");
}

TEST_F(LineEditorTest, ShorterLineBecomesTheTemplate) {
    Type("long line");
    ASSERT_TRUE(Key(13));
    LineEditStart(editor);
    Type("ab");
    ASSERT_TRUE(Key(13));
    // Enter cuts the template to the finished line, here from 9 to 2. Typing, Backspace and Escape
    // do not shorten it, as the other tests check.
    EXPECT_EQ(editor.heldLength, 2);
    g_shown.clear();
    LineEditStart(editor);
    Type(std::string(1, kCtrlF));
    EXPECT_EQ(g_shown, "ab");  // the rest of the old long line is no longer held
}

TEST_F(LineEditorTest, CtrlFAfterBackspacesRestoresAll) {
    Type("abcdef");
    Type(std::string(3, kBs));
    Type(std::string(1, kCtrlF));
    EXPECT_EQ(g_shown, "abcdef<<<def");
    EXPECT_EQ(Line(), "abcdef");
}

TEST_F(LineEditorTest, CtrlFStopsAtTheLimit) {
    Type(std::string(kLineMax, 'm'));
    ASSERT_TRUE(Key(13));
    g_shown.clear();
    LineEditStart(editor);
    Type(std::string(1, kCtrlF));
    EXPECT_EQ(editor.length, kLineMax);
    EXPECT_EQ(g_shown, std::string(kLineMax, 'm'));
    // The line is full and the template used up, so neither a copied nor a typed character may be
    // added or echoed.
    Type(std::string(1, kCtrlD));
    Type("x");
    EXPECT_EQ(editor.length, kLineMax);
    EXPECT_EQ(g_shown.size(), static_cast<size_t>(kLineMax));
}

TEST_F(LineEditorTest, EscapeErasesEachCharacter) {
    Type("abcd");
    Type(std::string(1, kEsc));
    EXPECT_EQ(editor.length, 0);
    EXPECT_EQ(g_shown, "abcd<<<<");
    EXPECT_EQ(editor.heldLength, 4);
    // The removed line is still the template.
    Type(std::string(1, kCtrlF));
    EXPECT_EQ(g_shown, "abcd<<<<abcd");
}

TEST_F(LineEditorTest, CtrlAErasesEachCharacter) {
    Type("xyz");
    Type(std::string(1, kCtrlA));
    EXPECT_EQ(g_shown, "xyz<<<");
    EXPECT_EQ(editor.length, 0);
    Type(std::string(1, kCtrlA));  // empty: nothing
    EXPECT_EQ(g_shown, "xyz<<<");
}

TEST_F(LineEditorTest, TypingOverTheTemplateReplacesItsCharacters) {
    Type("abcdef");
    ASSERT_TRUE(Key(13));
    LineEditStart(editor);
    g_shown.clear();
    Type("XY");
    EXPECT_EQ(editor.heldLength, 6);
    Type(std::string(1, kCtrlF));
    EXPECT_EQ(g_shown, "XYcdef");
    EXPECT_EQ(Line(), "XYcdef");
}

TEST_F(LineEditorTest, ExtendedKeyResultsAreIgnored) {
    Type("ab");
    // The explicit length is needed, since a string built from the literal alone would end at the
    // zero byte. Without the pending flag, 72 would be typed as 'H'.
    Type(std::string("\0H", 2));  // Up: 0, 72
    EXPECT_FALSE(editor.extendedPending);
    Type(std::string("\0\x3B", 2));  // F1: 0, 59
    Type(std::string("\0\x4B", 2));  // Left: 0, 75
    EXPECT_EQ(Line(), "ab");
    EXPECT_EQ(g_shown, "ab");
}

TEST_F(LineEditorTest, ExtendedPendingIgnoresTheNextKeyWhateverItIs) {
    Type("ab");
    EXPECT_FALSE(Key(0));
    EXPECT_TRUE(editor.extendedPending);
    EXPECT_FALSE(Key(13));  // swallowed as the second result
    EXPECT_FALSE(editor.extendedPending);
    EXPECT_FALSE(Key(0));
    EXPECT_FALSE(Key(8));
    EXPECT_FALSE(Key(0));
    EXPECT_FALSE(Key(0));  // the second 0 is the ignored key
    EXPECT_FALSE(editor.extendedPending);
    EXPECT_EQ(Line(), "ab");
    EXPECT_EQ(g_shown, "ab");
    // The zeros paired off with 13, 8 and 0, so no key is pending and this Enter finishes the
    // line.
    EXPECT_TRUE(Key(13));
}

TEST_F(LineEditorTest, OtherControlKeysAreIgnored) {
    Type("ab");
    // Starts at 1 because 0 is not ignored: it opens a two-key sequence and would swallow the key
    // after it.
    for (int key = 1; key < 32; ++key) {
        if (key == kCtrlA || key == kCtrlD || key == kCtrlF || key == kBs || key == 13 || key == kCtrlS ||
            key == kEsc) {
            continue;
        }
        EXPECT_FALSE(Key(static_cast<uint8_t>(key))) << key;
    }
    Type(std::string(1, kCtrlZ));
    EXPECT_EQ(Line(), "ab");
    EXPECT_EQ(g_shown, "ab");
    EXPECT_FALSE(editor.extendedPending);
}

TEST_F(LineEditorTest, OnlyEnterReturnsTrue) {
    for (int key = 0; key < 256; ++key) {
        // Keeps one key's state from the next: key 0 leaves extendedPending set, which would
        // otherwise swallow key 1.
        LineEditStart(editor);
        EXPECT_EQ(Key(static_cast<uint8_t>(key)), key == 13) << key;
    }
}

}  // namespace
