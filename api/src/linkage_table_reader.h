// Reads the keyword and value pairs of a linkage table file, one at a time.
//
// A linkage table is a text file written by hand, so the reader takes any bytes: it never
// reads outside the text, every loop consumes a character, and keywords and values are cut
// at kMaxWordLength characters (the rest up to the word's end is read and dropped).
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace qel {

// What readKeywordValue found.
enum class PairStatus {
    Pair = 0,         // a pair was read and the entry goes on
    EntryEnded = 1,   // the entry ended (after the pair, if one was read)
    EndOfFile = 2,    // the text ended (after the pair, if one was read)
    SyntaxError = 3,  // a keyword broken by a line end not followed by "="
};

class LinkTableReader {
  public:
    static constexpr std::size_t kMaxWordLength = 299;

    // The text is not copied; it must outlive the reader.
    explicit LinkTableReader(std::span<const unsigned char> text) : text_(text) {}

    // Finds the next ":calllink" when outside an entry, then reads one pair. For
    // EntryEnded and EndOfFile the pair counts only when `complete` says so: both
    // keyword and value were non-empty. For Pair it always counts.
    PairStatus readKeywordValue(std::string& keyword, std::string& value, bool& complete);

  private:
    static constexpr int kEof = -1;
    static constexpr int kNone = -2;  // no character read ahead

    // The next character as the C library reads a text file: a carriage return before
    // a line feed is dropped and Ctrl-Z ends the text.
    int next();
    int skipWhiteSpace(int c);
    // c is a "/" just read: returns the character after the comment it starts, or the
    // character after the dropped "/".
    int afterSlash();
    bool findEntryStart();
    PairStatus readKeyword(std::string& keyword);
    PairStatus readValue(std::string& value);

    std::span<const unsigned char> text_;
    std::size_t pos_ = 0;
    bool ended_ = false;
    bool inEntry_ = false;
    int lookahead_ = kNone;  // the character read but not used yet
};

bool isLinkTableWhiteSpace(int c);

}  // namespace qel
