/*
 * Turns script source text into a syntax tree held in a shared Program arena. A Lexer cuts the
 * text into tokens that carry their starting line, and a recursive-descent Parser builds nodes
 * from them; parseScript returns each top-level "name(params) { body }" paired with its lambda
 * value. Program hands out node memory from fixed-size blocks, giving large requests their own
 * allocation, and a per-thread pool keeps freed blocks for the next parse on that thread. The
 * Parser shares one node per distinct constant and per local slot, and resolves calls by plain
 * name once a body is complete. It bounds both source nesting and tree depth so that recursion
 * over the tree stays bounded. parseSignature separately splits a "name(a, b, ...)" text into its
 * parts.
 */
#include "EscParser.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <unordered_map>

#include "MessageText.h"

namespace zelkor::esc {

namespace files = zelkor::files;

namespace {

// Node blocks kept between scans on this thread, at most kKeptBlocks.
constexpr size_t kKeptBlocks = 64;
// Frees whatever blocks are still pooled when the thread's storage is destroyed.
struct KeptBlocks : std::vector<char *> {
    ~KeptBlocks()
    {
        for (char *b : *this)
            delete[] b;
    }
};
// Each thread has its own pool: Program's destructor puts blocks here and allocate takes them
// back, so the pool used is that of the thread doing the work.
thread_local KeptBlocks tKeptBlocks;

}  // namespace

// A bump allocator: requests above a quarter of a block get their own allocation, and the rest are
// placed at the next aligned offset in the current block. When a request does not fit, a fresh
// block is taken and the tail of the old one is left unused. Rounding up uses a mask, so `align`
// must be a power of two; for example, used_ = 13 with align 8 gives (13 + 7) & ~7 = 16.
void *Program::allocate(size_t bytes, size_t align)
{
    if (bytes > kBlockBytes / 4) {
        // Room is reserved before `new`, so the push_back that follows cannot throw and lose the
        // allocation.
        large_.reserve(large_.size() + 1);
        char *p = new char[bytes];
        large_.push_back(p);
        return p;
    }
    size_t at = (used_ + align - 1) & ~(align - 1);
    if (at + bytes > kBlockBytes) {
        blocks_.reserve(blocks_.size() + 1);
        // The pool's capacity is reserved here, outside the destructor, so that ~Program can
        // return blocks to it without allocating.
        tKeptBlocks.reserve(kKeptBlocks);
        char *block;
        if (!tKeptBlocks.empty()) {
            block = tKeptBlocks.back();
            tKeptBlocks.pop_back();
        } else {
            block = new char[kBlockBytes];  // operator new[] aligns for any fundamental type
        }
        blocks_.push_back(block);
        at = 0;
    }
    used_ = at + bytes;
    return blocks_.back() + at;
}

// An empty list is stored as nullptr, so callers always pair the list with its count.
Node **Program::makeList(const std::vector<Node *> &items)
{
    if (items.empty())
        return nullptr;
    auto **list = static_cast<Node **>(allocate(items.size() * sizeof(Node *), alignof(Node *)));
    std::copy(items.begin(), items.end(), list);
    return list;
}

// Appends a new entry on every call, even for text that is already present. The Parser's name() is
// what keeps one entry per distinct text.
const Name *Program::addName(std::string text)
{
    // The key is built before `text` is moved into the entry.
    Value key = Value::string(text);
    names_.push_back(Name{std::move(text), std::move(key)});
    return &names_.back();
}

// Arena memory is freed as raw bytes, so any node that owns resources needs its destructor run
// explicitly first.
Program::~Program()
{
    // Constants hold values; the other nodes are trivially destructible.
    for (NodeConst *n : constants_)
        n->~NodeConst();
    // push_back below stays within the reserved capacity, and blocks beyond that limit are
    // deleted. Large allocations are never pooled.
    size_t keep = std::min(kKeptBlocks, tKeptBlocks.capacity());  // no allocation here
    for (char *b : blocks_) {
        if (tKeptBlocks.size() < keep)
            tKeptBlocks.push_back(b);
        else
            delete[] b;
    }
    for (char *p : large_)
        delete[] p;
}

namespace {

enum class Tok { End, Name, Number, String, Punct };

// A token records the line on which it starts. Character literals come out as Number tokens.
struct Token {
    Tok kind = Tok::End;
    std::string text;  // name, punctuation, or the bytes of a string
    double number = 0;
    int line = 1;
};

class Lexer {
public:
    Lexer(std::string_view text, std::string_view file) : src_(text), file_(file) {}

    [[noreturn]] void error(int line, const std::string &message) const
    {
        if (file_.empty())
            raise("line " + std::to_string(line) + ": " + message);
        raise(files::printable(file_) + "(" + std::to_string(line) + "): " + message);
    }

    // Checks run in a fixed order: names, numbers, strings, character literals, and finally
    // punctuation, longest match first. At the end of the text a Tok::End token is returned, still
    // carrying the current line.
    Token next()
    {
        skipSpace();
        Token t;
        t.line = line_;
        if (pos_ >= src_.size())
            return t;
        char ch = src_[pos_];
        if (isalpha(uint8_t(ch)) || ch == '_') {
            size_t start = pos_;
            while (pos_ < src_.size() && (isalnum(uint8_t(src_[pos_])) || src_[pos_] == '_'))
                ++pos_;
            t.kind = Tok::Name;
            t.text = std::string(src_.substr(start, pos_ - start));
            return t;
        }
        // A '.' directly followed by a digit always starts a number, so ".5" lexes as 0.5.
        if (isdigit(uint8_t(ch)) || (ch == '.' && pos_ + 1 < src_.size() && isdigit(uint8_t(src_[pos_ + 1])))) {
            t.kind = Tok::Number;
            t.number = number();
            return t;
        }
        if (ch == '"') {
            t.kind = Tok::String;
            t.text = quoted('"');
            return t;
        }
        // After escapes are applied, the literal must hold exactly one byte, and its value is that
        // byte read as unsigned: 'A' gives 65 and '\n' gives 10.
        if (ch == '\'') {
            std::string c = quoted('\'');
            if (c.size() != 1)
                error(t.line, "character literal must hold one character");
            t.kind = Tok::Number;
            t.number = uint8_t(c[0]);
            return t;
        }
        t.kind = Tok::Punct;
        // At the last character, `next` is '\0', so no two-character operator can match.
        char next = pos_ + 1 < src_.size() ? src_[pos_ + 1] : '\0';
        auto take = [&](size_t n) {
            t.text.assign(src_.substr(pos_, n));
            pos_ += n;
            return t;
        };
        // Only three dots form "..."; two dots lex as two separate '.' tokens.
        if (ch == '.' && next == '.' && pos_ + 2 < src_.size() && src_[pos_ + 2] == '.')
            return take(3);
        if ((ch == '<' || ch == '>') && next == ch)
            return take(2);  // << >> (there is no <<= or >>=)
        if ((ch == '&' || ch == '|' || ch == '+' || ch == '-') && next == ch)
            return take(2);  // && || ++ --
        // This covers == != <= >= += -= *= /= %=. It is checked after "<<", so "<<=" lexes as "<<"
        // followed by "=".
        if (next == '=' && strchr("=!<>+-*/%", ch))
            return take(2);
        // strchr also finds the string's own terminator when given '\0', so a NUL byte in the
        // source must be rejected by the explicit test.
        if (!strchr("+-*/%<>=!~&|^?:;,.()[]{}@#", ch) || ch == '\0')
            error(line_, "unexpected character '" + files::printable(std::string_view(&ch, 1)) + "'");
        t.text = std::string(1, ch);
        ++pos_;
        return t;
    }

private:
    void skipSpace()
    {
        while (pos_ < src_.size()) {
            char ch = src_[pos_];
            if (ch == '\n') {
                ++line_;
                ++pos_;
            } else if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\v' || ch == '\f') {
                ++pos_;
            } else if (src_.substr(pos_, 2) == "//") {
                while (pos_ < src_.size() && src_[pos_] != '\n')
                    ++pos_;
            } else if (src_.substr(pos_, 2) == "/*") {
                int startLine = line_;
                size_t end = src_.find("*/", pos_ + 2);
                if (end == std::string_view::npos)
                    error(startLine, "unterminated comment");
                for (size_t i = pos_; i < end; ++i)
                    line_ += src_[i] == '\n';
                pos_ = end + 2;
            } else {
                break;
            }
        }
    }

    // Hex ("0x") and binary ("0b") literals are read by `digits`, which accumulates in a double,
    // so very long literals lose precision rather than overflow. `digits` stops at the first
    // character outside the base and fails when no digit was read, as in "0x".
    double number()
    {
        size_t start = pos_;
        auto digits = [&](int base) {
            double v = 0;
            size_t first = pos_;
            while (pos_ < src_.size()) {
                int d = digitValue(src_[pos_]);
                if (d < 0 || d >= base)
                    break;
                v = v * base + d;
                ++pos_;
            }
            if (pos_ == first)
                error(line_, "malformed number");
            return v;
        };
        if (src_[pos_] == '0' && pos_ + 1 < src_.size() && (src_[pos_ + 1] == 'x' || src_[pos_ + 1] == 'X')) {
            pos_ += 2;
            return digits(16);
        }
        if (src_[pos_] == '0' && pos_ + 1 < src_.size() && (src_[pos_ + 1] == 'b' || src_[pos_ + 1] == 'B')) {
            pos_ += 2;
            return digits(2);
        }
        // Decimal with fraction and exponent, or octal with a leading zero.
        size_t end = pos_;
        while (end < src_.size() && isdigit(uint8_t(src_[end])))
            ++end;
        // An exponent also counts as a fraction here, so "012e1" is read as decimal 120, not as
        // octal.
        bool fraction = end < src_.size() && (src_[end] == '.' || src_[end] == 'e' || src_[end] == 'E');
        // A leading zero followed by more digits and no fraction means octal: "017" gives 15.
        if (src_[pos_] == '0' && !fraction && end > pos_ + 1) {
            ++pos_;
            return digits(8);
        }
        if (end < src_.size() && src_[end] == '.') {
            ++end;
            while (end < src_.size() && isdigit(uint8_t(src_[end])))
                ++end;
        }
        // An exponent is consumed only when digits follow it, so in "1e" the 'e' is left for the
        // next token.
        if (end < src_.size() && (src_[end] == 'e' || src_[end] == 'E')) {
            size_t e = end + 1;
            if (e < src_.size() && (src_[e] == '+' || src_[e] == '-'))
                ++e;
            if (e < src_.size() && isdigit(uint8_t(src_[e]))) {
                while (e < src_.size() && isdigit(uint8_t(src_[e])))
                    ++e;
                end = e;
            }
        }
        // The text is copied because strtod needs a NUL-terminated string, which a string_view
        // slice is not.
        std::string text(src_.substr(start, end - start));
        pos_ = end;
        return std::strtod(text.c_str(), nullptr);
    }

    // Returns hexadecimal digit values regardless of base, so callers compare the result against
    // their base.
    static int digitValue(char ch)
    {
        if (ch >= '0' && ch <= '9')
            return ch - '0';
        if (ch >= 'a' && ch <= 'f')
            return ch - 'a' + 10;
        if (ch >= 'A' && ch <= 'F')
            return ch - 'A' + 10;
        return -1;
    }

    // Strings may span lines, with line_ kept up to date. "\x" takes one or two hex digits, so
    // "\x7" gives 7. An octal escape takes up to three digits and is cut to a byte: "\777" is 511
    // & 0xFF = 255. Any other escaped character stands for itself, and a backslash-newline keeps
    // the newline.
    std::string quoted(char quote)
    {
        int startLine = line_;
        ++pos_;
        std::string out;
        for (;;) {
            if (pos_ >= src_.size())
                error(startLine, "unterminated string");
            char ch = src_[pos_++];
            if (ch == quote)
                return out;
            if (ch == '\n')
                ++line_;
            if (ch != '\\') {
                out += ch;
                continue;
            }
            if (pos_ >= src_.size())
                error(startLine, "unterminated string");
            char e = src_[pos_++];
            switch (e) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'v': out += '\v'; break;
            case 'f': out += '\f'; break;
            case 'a': out += '\a'; break;
            case 'b': out += '\b'; break;
            case 'x': {
                int v = 0, n = 0;
                while (n < 2 && pos_ < src_.size() && digitValue(src_[pos_]) >= 0) {
                    v = v * 16 + digitValue(src_[pos_++]);
                    ++n;
                }
                if (n == 0)
                    error(line_, "malformed \\x escape");
                out += char(v);
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    int v = e - '0', n = 1;
                    while (n < 3 && pos_ < src_.size() && src_[pos_] >= '0' && src_[pos_] <= '7') {
                        v = v * 8 + (src_[pos_++] - '0');
                        ++n;
                    }
                    out += char(v & 0xFF);
                } else {
                    if (e == '\n')
                        ++line_;
                    out += e;  // \\ \" \' and anything else stand for themselves
                }
            }
        }
    }

    std::string_view src_;
    std::string_view file_;
    size_t pos_ = 0;
    int line_ = 1;
};

// Local variables of one function body.
struct Scope {
    // Names map to slot numbers in order of first sight, covering parameters, argv, and every
    // local read or defined in the body.
    std::unordered_map<std::string, int> slots;
    // These calls can only be resolved at the end, because the name may get a slot later in the
    // body.
    std::vector<NodeList *> calls;  // plain-name calls, resolved at the end of the body
    // Only sized up to the last by-reference parameter; isRef bounds-checks, so -1 and any later
    // slots read as false.
    std::vector<bool> byRef;    // per slot: a by-reference parameter
    // One shared node per slot, created on the first read.
    std::vector<NodeSlot *> nodes;  // per slot: the node that reads it
    int slot(const std::string &name)
    {
        // Returns the existing slot for a name already seen, otherwise the next free index.
        auto [it, added] = slots.try_emplace(name, int(slots.size()));
        return it->second;
    }
    bool isRef(int slot) const { return slot >= 0 && size_t(slot) < byRef.size() && byRef[size_t(slot)]; }
};

class Parser {
public:
    // The first token is read here, so tok_ always holds the current, not yet consumed, token.
    Parser(std::string_view text, std::string_view file) : lex_(text, file) { advance(); }

    // Top-level text may only be a sequence of named function definitions. All of them share
    // program_.
    ParsedScript script()
    {
        ParsedScript out;
        out.program = program_;
        while (tok_.kind != Tok::End) {
            if (tok_.kind != Tok::Name)
                fail("function definition expected");
            std::string name = tok_.text;
            advance();
            out.definitions.emplace_back(name, function(name, true));
        }
        return out;
    }

private:
    // ---- tokens ----
    void advance() { tok_ = lex_.next(); }
    // (The first characters are compared first: most tests fail there.)
    bool is(const char *punct) const
    {
        return tok_.kind == Tok::Punct && tok_.text[0] == punct[0] && tok_.text == punct;
    }
    bool isName(const char *word) const
    {
        return tok_.kind == Tok::Name && tok_.text[0] == word[0] && tok_.text == word;
    }
    bool accept(const char *punct)
    {
        if (!is(punct))
            return false;
        advance();
        return true;
    }
    void expect(const char *punct)
    {
        if (!accept(punct))
            fail(std::string("'") + punct + "' expected");
    }
    std::string expectName()
    {
        if (tok_.kind != Tok::Name)
            fail("name expected");
        std::string n = tok_.text;
        advance();
        return n;
    }
    [[noreturn]] void fail(const std::string &message)
    {
        // Numbers and strings are described by their kind rather than their text, and the end of
        // input is named as such.
        std::string found = tok_.kind == Tok::End ? "end of text" : "'" + files::printable(tok_.text) + "'";
        if (tok_.kind == Tok::Number)
            found = "a number";
        else if (tok_.kind == Tok::String)
            found = "a string";
        lex_.error(tok_.line, message + ", found " + found);
    }
    template <class T>
    T *make(Op op)
    {
        // A node takes the line of the current token, so callers that advance first capture the
        // line beforehand.
        return program_->make<T>(op, tok_.line);
    }
    // One shared entry per distinct name and per distinct constant.
    const Name *name(const std::string &text)
    {
        auto [it, added] = names_.try_emplace(text, nullptr);
        if (added)
            it->second = program_->addName(text);
        return it->second;
    }
    // Leaves that never raise an error are shared: one node per distinct
    // constant, one per local variable of a function.
    NodeConst *constant(const std::string &key, Value value)
    {
        // The key's first character separates kinds ("n" plus the double's raw bytes, "s" plus the
        // text, "v" for void), so the number 1 and the string "1" never share a node.
        auto [it, added] = constants_.try_emplace(key, nullptr);
        if (added) {
            auto *n = make<NodeConst>(Op::Constant);
            n->value = std::move(value);
            it->second = n;
        }
        return it->second;
    }
    Node **list(const std::vector<Node *> &items) { return program_->makeList(items); }

    // Counts how deeply the parser has recursed and raises "stack overflow" past
    // kMaxSourceNesting, before the native stack runs out. The destructor undoes the count on
    // unwinding as well.
    struct Nest {
        Parser &p;
        explicit Nest(Parser &parser) : p(parser)
        {
            if (++p.nesting_ > kMaxSourceNesting)
                p.lex_.error(p.tok_.line, "stack overflow");
        }
        ~Nest() { --p.nesting_; }
    };

    // ---- functions ----
    // "(params) { body }" after the name; yields the lambda value.
    Value function(const std::string &name, bool topLevel)
    {
        Nest nest(*this);
        auto *lambda = new LambdaNode;
        Value value = Value::lambda(lambda);
        lambda->name = name;
        // Top-level lambdas hold the program strongly. Nested lambdas are stored in constant nodes
        // of this same program, so a strong link back to it would keep the program alive through
        // its own nodes.
        if (topLevel)
            lambda->program = program_;
        else
            lambda->weakProgram = program_;
        Scope scope;
        Scope *outer = scope_;
        scope_ = &scope;
        // break and continue never reach out of a function body
        int outerLoops = loops_, outerSwitches = switches_;
        loops_ = switches_ = 0;
        expect("(");
        if (!is(")")) {
            do {
                // "..." ends the parameter list, and the expect(")") below enforces that it comes
                // last.
                if (accept("...")) {
                    lambda->variadic = true;
                    break;
                }
                Param p;
                p.byRef = accept("&");
                lambda->hasByRef = lambda->hasByRef || p.byRef;
                p.name = expectName();
                // Checked before slot(), which would otherwise quietly return the existing slot.
                if (scope.slots.count(p.name))
                    fail("parameter '" + p.name + "' repeated");
                int slot = scope.slot(p.name);
                if (p.byRef) {
                    // Growing to slot + 1 leaves all earlier parameters marked false.
                    scope.byRef.resize(size_t(slot) + 1);
                    scope.byRef[size_t(slot)] = true;
                }
                // Defaults are parsed with this function's scope already installed, so names
                // inside them refer to this function's slots. Once one parameter has a default,
                // every later one must have one, so `required` ends up as the number of leading
                // parameters without defaults: (a, b, c = 0) gives 2.
                if (accept("="))
                    p.defaultValue = assignment();
                else if (!lambda->params.empty() && lambda->params.back().defaultValue)
                    fail("parameter '" + p.name + "' needs a default value");
                if (!p.defaultValue)
                    lambda->required = lambda->params.size() + 1;
                lambda->params.push_back(std::move(p));
            } while (accept(","));
        }
        expect(")");
        if (lambda->variadic)
            lambda->argvSlot = scope.slot("argv");
        expect("{");
        NodeList *body = block();
        // A plain-name call resolves to a local slot if that name appears anywhere in the body,
        // even after the call; otherwise it gets -1. extra = 1 marks a call through a by-reference
        // parameter.
        for (NodeList *call : scope.calls) {
            auto it = scope.slots.find(call->name->text);
            call->slot = it == scope.slots.end() ? -1 : it->second;
            call->extra = scope.isRef(call->slot) ? 1 : 0;
        }
        // Each body is checked on its own; nested function bodies are checked by their own
        // function() call.
        checkTreeDepth(body);
        lambda->body = body;
        lambda->frameSize = int(scope.slots.size());
        // plainArity is set only for functions with neither by-reference nor variadic parameters.
        if (!lambda->hasByRef && !lambda->variadic)
            lambda->plainArity = int64_t(lambda->params.size());
        scope_ = outer;
        loops_ = outerLoops;
        switches_ = outerSwitches;
        return value;
    }

    // The statements up to '}', after the '{'.
    NodeList *block()
    {
        // Reads statements until the closing '}'. Reaching the end of the text first is an error.
        auto *n = make<NodeList>(Op::Block);
        std::vector<Node *> items;
        while (!accept("}")) {
            if (tok_.kind == Tok::End)
                fail("'}' expected");
            items.push_back(statement());
        }
        n->list = list(items);
        n->count = uint32_t(items.size());
        return n;
    }

    // ---- statements ----
    Node *statement()
    {
        Nest nest(*this);
        if (accept(";"))
            return make<Node>(Op::Empty);
        if (accept("{"))
            return block();
        if (is("#"))
            return definition();
        if (tok_.kind == Tok::Name) {
            const std::string &w = tok_.text;
            if (w == "if") {
                auto *n = make<NodeABC>(Op::If);
                advance();
                expect("(");
                n->a = expression();
                expect(")");
                n->b = statement();
                if (isName("else")) {
                    advance();
                    n->c = statement();
                }
                return n;
            }
            if (w == "while") {
                auto *n = make<NodeAB>(Op::While);
                advance();
                expect("(");
                n->a = expression();
                expect(")");
                n->b = loopBody();
                return n;
            }
            if (w == "do") {
                auto *n = make<NodeAB>(Op::DoWhile);
                advance();
                n->a = loopBody();
                if (!isName("while"))
                    fail("'while' expected");
                advance();
                expect("(");
                n->b = expression();
                expect(")");
                expect(";");
                return n;
            }
            if (w == "for")
                return forStatement();
            if (w == "break" || w == "continue") {
                bool isBreak = w == "break";
                // break is allowed inside a loop or a switch case, but continue only inside a
                // loop.
                if (loops_ == 0 && (!isBreak || switches_ == 0))
                    lex_.error(tok_.line, "'" + w + "' outside a loop");
                Node *n = make<Node>(isBreak ? Op::Break : Op::Continue);
                advance();
                expect(";");
                return n;
            }
            if (w == "return") {
                auto *n = make<NodeA>(Op::Return);
                advance();
                if (!is(";"))
                    n->a = expression();
                expect(";");
                return n;
            }
            if (w == "switch")
                return switchStatement();
        }
        Node *n = expression();
        expect(";");
        return n;
    }

    Node *loopBody()
    {
        ++loops_;
        Node *body = statement();
        --loops_;
        return body;
    }

    // "#name" defines a local function, "#.name" a member, and "#:name" a global. A local
    // definition takes a slot in the current scope, so plain-name calls to it anywhere in the body
    // resolve to that slot.
    Node *definition()
    {
        advance();  // '#'
        Op op = Op::DefineLocal;
        if (accept("."))
            op = Op::DefineMember;
        else if (accept(":"))
            op = Op::DefineGlobal;
        auto *n = make<NodeList>(op);
        std::string text = expectName();
        n->name = name(text);
        if (op == Op::DefineLocal) {
            n->slot = scope_->slot(text);
            n->extra = scope_->isRef(n->slot) ? 1 : 0;
        }
        auto *lambda = make<NodeConst>(Op::LambdaLit);
        lambda->value = function(text, false);
        n->a = lambda;
        return n;
    }

    Node *forStatement()
    {
        // The line is taken from the `for` keyword, before any token is consumed.
        int line = tok_.line;
        advance();
        expect("(");
        // The first clause is parsed before the form is known. `in` is a name token, so the
        // expression stops in front of it, and the for-in form then requires that expression to be
        // an l-value.
        Node *first = is(";") ? nullptr : expression();
        if (first && isName("in")) {
            auto *n = program_->make<NodeABC>(Op::ForIn, line);
            checkLValue(first);
            advance();
            n->a = first;
            n->b = expression();
            expect(")");
            n->c = loopBody();
            return n;
        }
        // In the C-style form each of the three clauses may be empty and is then stored as
        // nullptr.
        auto *n = program_->make<NodeFor>(Op::For, line);
        n->a = first;
        expect(";");
        n->b = is(";") ? nullptr : expression();
        expect(";");
        n->c = is(")") ? nullptr : expression();
        expect(")");
        n->d = loopBody();
        return n;
    }

    // Each case or default starts a Case node, and `close` attaches the statements collected since
    // the previous one. A default is a Case with no expression, and any statement before the first
    // case is an error.
    Node *switchStatement()
    {
        auto *n = make<NodeList>(Op::Switch);
        advance();
        expect("(");
        n->a = expression();
        expect(")");
        expect("{");
        std::vector<Node *> cases;
        NodeList *current = nullptr;
        std::vector<Node *> statements;
        auto close = [&] {
            if (current) {
                current->list = list(statements);
                current->count = uint32_t(statements.size());
                statements.clear();
            }
        };
        while (!accept("}")) {
            if (tok_.kind == Tok::End)
                fail("'}' expected");
            if (isName("case") || isName("default")) {
                close();
                current = make<NodeList>(Op::Case);
                bool isCase = isName("case");
                advance();
                if (isCase)
                    current->a = expression();
                expect(":");
                cases.push_back(current);
                continue;
            }
            if (!current)
                fail("'case' expected");
            // Counting switches only around case statements is what allows `break` inside them.
            ++switches_;
            statements.push_back(statement());
            --switches_;
        }
        close();
        n->list = list(cases);
        n->count = uint32_t(cases.size());
        return n;
    }

    // ---- expressions ----
    Node *expression() { return assignment(); }

    // Right-associative: "a = b += c" parses as a = (b += c). The left side must pass checkLValue.
    Node *assignment()
    {
        Node *left = conditional();
        static const std::pair<const char *, Op> ops[] = {{"=", Op::Assign},       {"+=", Op::AssignAdd},
                                                          {"-=", Op::AssignSub},   {"*=", Op::AssignMul},
                                                          {"/=", Op::AssignDiv},   {"%=", Op::AssignMod}};
        for (auto [text, op] : ops)
            if (is(text)) {
                Nest nest(*this);
                auto *n = make<NodeAB>(op);
                advance();
                checkLValue(left);
                n->a = left;
                n->b = assignment();
                return n;
            }
        return left;
    }

    Node *conditional()
    {
        Node *cond = binary(0);
        if (!is("?"))
            return cond;
        Nest nest(*this);
        auto *n = make<NodeABC>(Op::Cond);
        advance();
        n->a = cond;
        // The middle part is a full assignment, while the last part is a conditional, so "a ? b :
        // c ? d : e" nests to the right.
        n->b = assignment();
        expect(":");
        n->c = conditional();
        n->pure = pure(n->a) && pure(n->b) && pure(n->c);
        return n;
    }

    // Binary levels, loosest first.
    Node *binary(int level)
    {
        static const std::vector<std::vector<std::pair<const char *, Op>>> levels = {
            {{"||", Op::Or}},
            {{"&&", Op::And}},
            {{"|", Op::BitOr}},
            {{"^", Op::BitXor}},
            {{"&", Op::BitAnd}},
            {{"==", Op::Equal}, {"!=", Op::NotEqual}},
            {{"<", Op::Less}, {"<=", Op::LessEq}, {">", Op::Greater}, {">=", Op::GreaterEq}},
            {{"<<", Op::Shl}, {">>", Op::Shr}},
            {{"+", Op::Add}, {"-", Op::Sub}},
            {{"*", Op::Mul}, {"/", Op::Div}, {"%", Op::Mod}},
        };
        // Precedence climbing: level 0 is the loosest. Bitwise operators bind more loosely than
        // comparisons, so "a & b == c" parses as a & (b == c).
        if (level == int(levels.size()))
            return unary();
        Node *left = binary(level + 1);
        // The loop makes each level left-associative: "a - b - c" parses as (a - b) - c.
        for (;;) {
            Op op{};
            bool found = false;
            for (auto [text, o] : levels[size_t(level)])
                if (is(text)) {
                    op = o;
                    found = true;
                }
            if (!found)
                return left;
            auto *n = make<NodeAB>(op);
            advance();
            n->a = left;
            n->b = binary(level + 1);
            n->pure = pure(n->a) && pure(n->b);
            // When both operands are plain locals or constants (And and Or excepted), the node is
            // flagged, along with which sides are constants.
            if (op != Op::And && op != Op::Or && leaf(n->a) && leaf(n->b))
                n->leaves = uint8_t(Node::kLeaves | (n->a->op == Op::Constant ? Node::kLeftConst : 0) |
                                    (n->b->op == Op::Constant ? Node::kRightConst : 0));
            left = n;
        }
    }

    // Prefix operators recurse, so "- -x" works; "--x" is a decrement, because the lexer joins the
    // two dashes. At most one postfix ++ or -- is taken after the operand.
    Node *unary()
    {
        static const std::pair<const char *, Op> ops[] = {{"++", Op::PreInc}, {"--", Op::PreDec}, {"-", Op::Neg},
                                                          {"+", Op::Plus},    {"!", Op::Not},     {"~", Op::BitNot}};
        for (auto [text, op] : ops)
            if (is(text)) {
                Nest nest(*this);
                auto *n = make<NodeA>(op);
                advance();
                n->a = unary();
                // Increments must be l-values and are never marked pure.
                if (op == Op::PreInc || op == Op::PreDec)
                    checkLValue(n->a);
                else
                    n->pure = pure(n->a);
                return n;
            }
        Node *e = postfix();
        if (is("++") || is("--")) {
            auto *n = make<NodeA>(is("++") ? Op::PostInc : Op::PostDec);
            advance();
            checkLValue(e);
            n->a = e;
            return n;
        }
        return e;
    }

    // Folds a chain of subscripts, fields, calls and "!" instance calls onto the primary, from
    // left to right.
    Node *postfix()
    {
        Node *e = primary();
        for (;;) {
            if (is("[")) {
                e = subscript(e);
            } else if (is(".")) {
                advance();
                const Name *field = name(expectName());
                if (is("(")) {
                    auto *n = make<NodeList>(Op::MethodCall);
                    n->a = e;
                    n->name = field;
                    arguments(n);
                    e = n;
                } else {
                    auto *n = make<NodeABC>(Op::Field);
                    n->a = e;
                    n->name = field;
                    e = n;
                }
            } else if (is("(") && ((e->op == Op::Index && e->b()) || e->op == Op::Field)) {
                // x["name"](args) and (x.name)(args) call a method of x, as x.name(args) does
                auto *n = make<NodeList>(Op::MethodCall);
                n->a = e->a();
                if (e->op == Op::Field) {
                    n->name = &e->name();
                } else {
                    n->c = e->b();
                    n->extra = 1;
                }
                arguments(n);
                e = n;
            } else if (is("(")) {
                NodeList *n;
                // Only the first parentheses after a bare name make a call by name. After that the
                // slot is -1, so in "f(1)(2)" the outer call is an ordinary Call on the result of
                // the inner one.
                if (e->op == Op::Call && !e->a() && static_cast<NodeList *>(e)->slot == kPlainName) {
                    // a plain name: resolved at the end of the body to a local, else a lambda of the
                    // instance or the globals
                    n = static_cast<NodeList *>(e);
                    n->slot = -1;
                    scope_->calls.push_back(n);
                } else {
                    n = make<NodeList>(Op::Call);
                    n->a = e;
                }
                arguments(n);
                e = n;
            } else if (is("!") && (e->op == Op::Call || e->op == Op::MethodCall)) {
                auto *n = make<NodeAB>(Op::InstanceCall);
                advance();
                n->a = e;
                n->b = postfix();
                e = n;
            } else {
                return e;
            }
        }
    }

    void arguments(NodeList *call)
    {
        Nest nest(*this);
        expect("(");
        std::vector<Node *> args;
        if (!is(")")) {
            do
                args.push_back(assignment());
            while (accept(","));
        }
        expect(")");
        call->list = list(args);
        call->count = uint32_t(args.size());
    }

    // Accepted forms are a[] (the append position), a[i], a[i:j] and a[i,j] (the comma form sets
    // extra = 1). Either bound of a slice may be left out, as in a[:j] or a[i:].
    Node *subscript(Node *base)
    {
        Nest nest(*this);
        int line = tok_.line;
        advance();  // '['
        if (accept("]")) {  // a[]: the append position
            auto *n = program_->make<NodeAB>(Op::Index, line);
            n->a = base;
            return n;
        }
        Node *first = is(",") || is(":") ? nullptr : expression();
        if (accept("]")) {
            auto *n = program_->make<NodeAB>(Op::Index, line);
            n->a = base;
            n->b = first;
            return n;
        }
        auto *n = program_->make<NodeABC>(Op::Slice, line);
        n->a = base;
        n->b = first;
        if (accept(","))
            n->extra = 1;
        else
            expect(":");
        n->c = is("]") ? nullptr : expression();
        expect("]");
        return n;
    }

    Node *primary()
    {
        Nest nest(*this);
        switch (tok_.kind) {
        case Tok::Number: {
            // Number constants are keyed by the double's exact bytes, so only identical values
            // share a node.
            double v = tok_.number;
            char key[1 + sizeof v];
            key[0] = 'n';
            std::memcpy(key + 1, &v, sizeof v);
            Node *n = constant(std::string(key, sizeof key), Value(v));
            advance();
            return n;
        }
        case Tok::String: {
            Node *n = constant("s" + tok_.text, Value::string(tok_.text));
            advance();
            return n;
        }
        case Tok::Name: {
            if (isName("void")) {
                Node *n = constant("v", Value());
                advance();
                return n;
            }
            if (isName("self")) {
                Node *n = make<Node>(Op::Self);
                advance();
                return n;
            }
            // The text is moved out before advance() overwrites tok_.
            std::string text = std::move(tok_.text);
            advance();
            // A name called right away becomes a call by name (postfix
            // resolves it); no slot is made for it here.
            if (is("(")) {
                auto *n = make<NodeList>(Op::Call);
                n->name = name(text);
                n->slot = kPlainName;
                return n;
            }
            // Any name that is not called directly gets a slot, even on its first read, so reading
            // an unknown name creates a local.
            int slot = scope_->slot(text);
            if (size_t(slot) >= scope_->nodes.size())
                scope_->nodes.resize(size_t(slot) + 1);
            NodeSlot *&n = scope_->nodes[size_t(slot)];
            if (!n) {
                // The kind is fixed on the first read. Parameters are declared before the body, so
                // a by-reference parameter is already marked by then.
                n = make<NodeSlot>(scope_->isRef(slot) ? Op::RefParam : Op::Local);
                n->slot = slot;
            }
            return n;
        }
        // fail does not return, so this case never falls through to the next.
        case Tok::End: fail("expression expected");
        case Tok::Punct: break;
        }
        if (accept("(")) {
            Node *e = expression();
            expect(")");
            return e;
        }
        if (is(":") || is(".")) {
            // ":name" refers to a global and ".name" to a member of the instance.
            auto *n = make<NodeABC>(is(":") ? Op::Global : Op::Member);
            advance();
            n->name = name(expectName());
            return n;
        }
        if (accept("[")) {
            auto *n = make<NodeList>(Op::ArrayLit);
            std::vector<Node *> items;
            if (!is("]")) {
                do
                    items.push_back(assignment());
                while (accept(","));
            }
            expect("]");
            n->list = list(items);
            n->count = uint32_t(items.size());
            return n;
        }
        if (accept("{")) {
            auto *n = make<NodeList>(Op::MapLit);
            std::vector<Node *> items;
            if (!is("}")) {
                do {
                    // Keys are parsed at the binary level, so an assignment or a ?: in a key must
                    // be parenthesized; the value after ':' may be a full assignment.
                    items.push_back(binary(0));
                    expect(":");
                    items.push_back(assignment());
                } while (accept(","));
            }
            expect("}");
            n->list = list(items);
            n->count = uint32_t(items.size());
            return n;
        }
        // "@(params) { body }" is an anonymous function, named "lambda".
        if (accept("@")) {
            auto *n = make<NodeConst>(Op::LambdaLit);
            n->value = function("lambda", false);
            return n;
        }
        fail("expression expected");
    }

    // Long operator chains nest the tree without nesting the source; the
    // evaluator recurses along the tree, so its depth is bounded here.
    // (Recursion here is bounded by that depth.)
    void checkTreeDepth(const Node *n, int depth = 1)
    {
        // The root is at depth 1, and any node with children at depth kMaxTreeDepth raises an
        // error at its own line. No tree therefore goes deeper than kMaxTreeDepth.
        forEachChild(n, [&](const Node *child) {
            if (depth >= kMaxTreeDepth)
                lex_.error(n->line, "stack overflow");
            checkTreeDepth(child, depth + 1);
        });
    }

    // Evaluating n has no effect but its value or an error.
    static bool leaf(const Node *n) { return n->op == Op::Local || n->op == Op::Constant; }
    static bool pure(const Node *n) { return leaf(n) || n->pure; }

    // Variables, globals, members and self are l-values, and so are index, slice or field chains,
    // unless the chain ends in a shared constant. `"ab"[0] = 1` is rejected, while "[1,2][0] = 3"
    // is accepted because an array literal is not a Constant node.
    void checkLValue(const Node *n)
    {
        switch (n->op) {
        case Op::Local:
        case Op::RefParam:
        case Op::Global:
        case Op::Member:
        case Op::Self: return;
        case Op::Index:
        case Op::Slice:
        case Op::Field: {
            // A part of a constant is no l-value (the constant's node is
            // shared, so the error names the line here).
            const Node *root = n->a();
            while (root->op == Op::Index || root->op == Op::Slice || root->op == Op::Field)
                root = root->a();
            if (root->op == Op::Constant)
                lex_.error(n->line, "l-value expected");
            return;
        }
        default: lex_.error(n->line, "l-value expected");
        }
    }

    // The slot of a call by name until postfix has taken it up.
    static constexpr int32_t kPlainName = -2;

    Lexer lex_;
    Token tok_;
    // Shared so that the returned script and the lambdas that hold it keep the nodes alive.
    std::shared_ptr<Program> program_ = std::make_shared<Program>();
    std::unordered_map<std::string, const Name *> names_;
    std::unordered_map<std::string, NodeConst *> constants_;
    Scope topScope_;
    Scope *scope_ = &topScope_;
    int nesting_ = 0;
    int loops_ = 0;     // loops around the statement being parsed, in this function
    int switches_ = 0;  // switches around it
};

}  // namespace

ParsedScript parseScript(std::string_view text, std::string_view fileName)
{
    Parser parser(text, fileName);
    return parser.script();
}

// The name is the trimmed text before the first '('; the parameters are the comma-separated,
// trimmed pieces up to the last ')', with empty pieces skipped. "..." in any position sets
// `variadic`, so "f( a , ..., b )" gives name "f", params a and b, and variadic true. Text after
// the last ')' is ignored.
void parseSignature(std::string_view signature, std::string &name, std::vector<std::string> &params, bool &variadic)
{
    params.clear();
    variadic = false;
    size_t open = signature.find('(');
    size_t close = signature.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        raise("malformed signature '" + std::string(signature) + "'");
    auto trim = [](std::string_view s) {
        while (!s.empty() && isspace(uint8_t(s.front())))
            s.remove_prefix(1);
        while (!s.empty() && isspace(uint8_t(s.back())))
            s.remove_suffix(1);
        return s;
    };
    name = std::string(trim(signature.substr(0, open)));
    std::string_view inner = trim(signature.substr(open + 1, close - open - 1));
    while (!inner.empty()) {
        size_t comma = inner.find(',');
        std::string_view p = trim(inner.substr(0, comma));
        if (p == "...")
            variadic = true;
        else if (!p.empty())
            params.emplace_back(p);
        // With no comma left, the last piece has just been taken, so the loop ends.
        inner = comma == std::string_view::npos ? std::string_view() : inner.substr(comma + 1);
    }
}

}  // namespace zelkor::esc
