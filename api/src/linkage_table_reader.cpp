/*
 * Tokenizes linkage table text for the parser. next() supplies characters with CR-LF folded to LF
 * and Ctrl-Z ending the text, and afterSlash drops comments and lone slashes. readKeywordValue
 * skips to a ":calllink" word and then returns one keyword and value pair per call until the entry
 * ends. The one character read ahead is kept in lookahead_ between calls, so the calls must run in
 * order over a single reader.
 */
#include "linkage_table_reader.h"

#include <string_view>

#include "text_compare.h"

namespace qel {

namespace {

constexpr int kCtrlZ = 0x1A;

// Characters past kMaxWordLength are dropped; reading goes on to the word's end.
void appendCapped(std::string& word, int c) {
    if (word.size() < LinkTableReader::kMaxWordLength) word.push_back(static_cast<char>(c));
}

}  // namespace

// A CR that no LF follows is not white space.
bool isLinkTableWhiteSpace(int c) {
    return c == ' ' || c == '\n' || c == '\t';
}

int LinkTableReader::next() {
    if (ended_) return kEof;
    while (pos_ < text_.size()) {
        int c = text_[pos_++];
        // The CR of a CR-LF pair is skipped, and the LF is returned on the next pass.
        if (c == '\r' && pos_ < text_.size() && text_[pos_] == '\n') continue;
        if (c == kCtrlZ) break;
        return c;
    }
    // Once set, ended_ makes every later call return kEof, even if bytes remain after a Ctrl-Z.
    ended_ = true;
    return kEof;
}

int LinkTableReader::skipWhiteSpace(int c) {
    while (c != kEof && isLinkTableWhiteSpace(c)) c = next();
    return c;
}

int LinkTableReader::afterSlash() {
    int c = next();
    if (c != '*') return c;  // an unquoted "/" that starts no comment is dropped
    // Inside a comment: skip to a "*" and look at the one character after it. That
    // character is not looked at again, so "**/" does not close the comment.
    for (;;) {
        do c = next();
        while (c != kEof && c != '*');
        if (c == kEof) return kEof;
        c = next();
        if (c == '/') return next();
        if (c == kEof) return kEof;
    }
}

bool LinkTableReader::findEntryStart() {
    static constexpr std::string_view kCallLink = ":calllink";
    std::string word;
    // kNone means the character after the last entry was never read.
    int c = lookahead_ == kNone ? next() : lookahead_;
    for (;;) {
        c = skipWhiteSpace(c);
        if (c == kEof) {
            lookahead_ = kNone;
            return false;
        }
        word.clear();
        bool tooLong = false;
        while (c != kEof && !isLinkTableWhiteSpace(c)) {
            // Only the first nine characters are kept; a longer word such as ":calllinkx" is
            // marked and skipped.
            if (word.size() < kCallLink.size())
                word.push_back(static_cast<char>(c));
            else
                tooLong = true;
            c = next();
        }
        if (!tooLong && api::equalsIgnoringCase(word, kCallLink)) {
            // The white space or end that closed the word becomes the lookahead for readKeyword.
            lookahead_ = c;
            return true;
        }
    }
}

PairStatus LinkTableReader::readKeyword(std::string& keyword) {
    // Leading blanks, tabs and line feeds are skipped; a blank inside the keyword is kept.
    int c = skipWhiteSpace(lookahead_);
    if (c == '/') c = skipWhiteSpace(afterSlash());
    for (;;) {
        switch (c) {
            case kEof:
                lookahead_ = c;
                return PairStatus::EndOfFile;
            // An empty keyword before "=" still counts as a pair, and readKeywordValue then marks
            // it incomplete.
            case '=':
                lookahead_ = next();
                return PairStatus::Pair;
            case '.':
                lookahead_ = next();
                return PairStatus::EntryEnded;
            case ':':  // also the first character of the next word
                lookahead_ = c;
                return PairStatus::EntryEnded;
            case '\n':
                // The keyword may end before a line feed only when "=" follows.
                c = skipWhiteSpace(c);
                if (c == '=') continue;
                lookahead_ = c;
                return c == kEof ? PairStatus::EndOfFile : PairStatus::SyntaxError;
            case '/':
                c = afterSlash();
                continue;
            default:
                appendCapped(keyword, c);  // a blank or tab stays in the keyword
                c = next();
        }
    }
}

PairStatus LinkTableReader::readValue(std::string& value) {
    // Unlike readKeyword, this skips a comment only once at the start.
    int c = skipWhiteSpace(lookahead_);
    if (c == '/') c = afterSlash();
    for (;;) {
        if (c == kEof) {
            lookahead_ = c;
            return PairStatus::EndOfFile;
        }
        // The white space stays as lookahead, so the next readKeyword skips it.
        if (isLinkTableWhiteSpace(c)) {
            lookahead_ = c;
            return PairStatus::Pair;
        }
        switch (c) {
            case '.':
                lookahead_ = next();
                return PairStatus::EntryEnded;
            case ':':
                lookahead_ = c;
                return PairStatus::EntryEnded;
            case '/':
                c = afterSlash();
                continue;
            case '"':
                // Everything up to the next double quote is taken as it is.
                for (c = next(); c != kEof && c != '"'; c = next()) appendCapped(value, c);
                // A text that ends inside quotes keeps the value read so far and reports
                // EndOfFile.
                if (c == kEof) continue;
                // Reading goes on after the closing quote, so ab"c d"e gives the value "abc de".
                c = next();
                continue;
            default:
                appendCapped(value, c);
                c = next();
        }
    }
}

PairStatus LinkTableReader::readKeywordValue(std::string& keyword, std::string& value,
                                             bool& complete) {
    keyword.clear();
    value.clear();
    complete = false;
    if (!inEntry_) {
        if (!findEntryStart()) {
            inEntry_ = false;
            return PairStatus::EndOfFile;
        }
        inEntry_ = true;
    }
    PairStatus status = readKeyword(keyword);
    if (status == PairStatus::Pair) status = readValue(value);
    // A pair counts as complete only when both halves are non-empty.
    complete = !keyword.empty() && !value.empty();
    if (status == PairStatus::Pair) return status;
    inEntry_ = false;
    // After EntryEnded the lookahead, such as the ':' of the next word, is kept for
    // findEntryStart; after the end of the text or a syntax error it is cleared.
    if (status != PairStatus::EntryEnded) lookahead_ = kNone;
    return status;
}

}  // namespace qel
