#include "EscParser.h"

#include <cmath>
#include <new>
#include <cstring>
#include <unordered_map>

namespace zelkor::esc {

namespace {

// Node blocks kept between scans on this thread, at most kKeptBlocks.
constexpr size_t kKeptBlocks = 64;
struct KeptBlocks : std::vector<void *> {
    ~KeptBlocks()
    {
        for (void *b : *this)
            ::operator delete(b, std::align_val_t(alignof(Node)));
    }
};
thread_local KeptBlocks tKeptBlocks;

}  // namespace

Node *Program::make(Op op, int line)
{
    if (used_ == kNodesPerBlock) {
        void *block;
        if (!tKeptBlocks.empty()) {
            block = tKeptBlocks.back();
            tKeptBlocks.pop_back();
        } else {
            block = ::operator new(sizeof(Node) * kNodesPerBlock, std::align_val_t(alignof(Node)));
        }
        blocks_.push_back(static_cast<Node *>(block));
        used_ = 0;
    }
    Node *n = new (blocks_.back() + used_) Node;
    ++used_;
    n->op = op;
    n->line = line;
    return n;
}

Program::~Program()
{
    for (size_t b = 0; b < blocks_.size(); ++b) {
        size_t count = b + 1 == blocks_.size() ? used_ : kNodesPerBlock;
        for (size_t i = 0; i < count; ++i)
            blocks_[b][i].~Node();
        if (tKeptBlocks.size() < kKeptBlocks)
            tKeptBlocks.push_back(blocks_[b]);
        else
            ::operator delete(blocks_[b], std::align_val_t(alignof(Node)));
    }
}

namespace {

enum class Tok { End, Name, Number, String, Punct };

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
        raise(std::string(file_) + "(" + std::to_string(line) + "): " + message);
    }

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
        if (ch == '\'') {
            std::string c = quoted('\'');
            if (c.size() != 1)
                error(t.line, "character literal must hold one character");
            t.kind = Tok::Number;
            t.number = uint8_t(c[0]);
            return t;
        }
        t.kind = Tok::Punct;
        char next = pos_ + 1 < src_.size() ? src_[pos_ + 1] : '\0';
        auto take = [&](size_t n) {
            t.text.assign(src_.substr(pos_, n));
            pos_ += n;
            return t;
        };
        if (ch == '.' && next == '.' && pos_ + 2 < src_.size() && src_[pos_ + 2] == '.')
            return take(3);
        if ((ch == '<' || ch == '>') && next == ch)
            return take(2);  // << >> (there is no <<= or >>=)
        if ((ch == '&' || ch == '|' || ch == '+' || ch == '-') && next == ch)
            return take(2);  // && || ++ --
        if (next == '=' && strchr("=!<>+-*/%", ch))
            return take(2);
        if (!strchr("+-*/%<>=!~&|^?:;,.()[]{}@#", ch) || ch == '\0')
            error(line_, std::string("unexpected character '") + ch + "'");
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
        bool fraction = end < src_.size() && (src_[end] == '.' || src_[end] == 'e' || src_[end] == 'E');
        if (src_[pos_] == '0' && !fraction && end > pos_ + 1) {
            ++pos_;
            return digits(8);
        }
        if (end < src_.size() && src_[end] == '.') {
            ++end;
            while (end < src_.size() && isdigit(uint8_t(src_[end])))
                ++end;
        }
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
        std::string text(src_.substr(start, end - start));
        pos_ = end;
        return std::strtod(text.c_str(), nullptr);
    }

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
    std::unordered_map<std::string, int> slots;
    std::vector<Node *> calls;  // plain-name calls, resolved at the end of the body
    std::vector<bool> byRef;    // per slot: a by-reference parameter
    int slot(const std::string &name)
    {
        auto [it, added] = slots.try_emplace(name, int(slots.size()));
        return it->second;
    }
    bool isRef(int slot) const { return slot >= 0 && size_t(slot) < byRef.size() && byRef[size_t(slot)]; }
};

class Parser {
public:
    Parser(std::string_view text, std::string_view file) : lex_(text, file) { advance(); }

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
    bool is(const char *punct) const { return tok_.kind == Tok::Punct && tok_.text == punct; }
    bool isName(const char *word) const { return tok_.kind == Tok::Name && tok_.text == word; }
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
        std::string found = tok_.kind == Tok::End ? "end of text" : "'" + tok_.text + "'";
        if (tok_.kind == Tok::Number)
            found = "a number";
        else if (tok_.kind == Tok::String)
            found = "a string";
        lex_.error(tok_.line, message + ", found " + found);
    }
    Node *make(Op op) { return program_->make(op, tok_.line); }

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
                if (accept("...")) {
                    lambda->variadic = true;
                    break;
                }
                Param p;
                p.byRef = accept("&");
                lambda->hasByRef = lambda->hasByRef || p.byRef;
                p.name = expectName();
                if (scope.slots.count(p.name))
                    fail("parameter '" + p.name + "' repeated");
                int slot = scope.slot(p.name);
                if (p.byRef) {
                    scope.byRef.resize(size_t(slot) + 1);
                    scope.byRef[size_t(slot)] = true;
                }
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
        Node *body = make(Op::Block);
        while (!accept("}")) {
            if (tok_.kind == Tok::End)
                fail("'}' expected");
            body->list.push_back(statement());
        }
        for (Node *call : scope.calls) {
            auto it = scope.slots.find(call->name);
            call->slot = it == scope.slots.end() ? -1 : it->second;
            call->extra = scope.isRef(call->slot) ? 1 : 0;
        }
        checkTreeDepth(body);
        lambda->body = body;
        lambda->frameSize = int(scope.slots.size());
        scope_ = outer;
        loops_ = outerLoops;
        switches_ = outerSwitches;
        return value;
    }

    // ---- statements ----
    Node *statement()
    {
        Nest nest(*this);
        if (accept(";"))
            return make(Op::Empty);
        if (is("{")) {
            Node *block = make(Op::Block);
            advance();
            while (!accept("}")) {
                if (tok_.kind == Tok::End)
                    fail("'}' expected");
                block->list.push_back(statement());
            }
            return block;
        }
        if (is("#"))
            return definition();
        if (tok_.kind == Tok::Name) {
            const std::string &w = tok_.text;
            if (w == "if") {
                Node *n = make(Op::If);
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
                Node *n = make(Op::While);
                advance();
                expect("(");
                n->a = expression();
                expect(")");
                n->b = loopBody();
                return n;
            }
            if (w == "do") {
                Node *n = make(Op::DoWhile);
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
                if (loops_ == 0 && (!isBreak || switches_ == 0))
                    lex_.error(tok_.line, "'" + w + "' outside a loop");
                Node *n = make(isBreak ? Op::Break : Op::Continue);
                advance();
                expect(";");
                return n;
            }
            if (w == "return") {
                Node *n = make(Op::Return);
                advance();
                if (!is(";"))
                    n->a = expression();
                expect(";");
                return n;
            }
            if (w == "switch")
                return switchStatement();
        }
        Node *n = make(Op::ExprStmt);
        n->a = expression();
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

    Node *definition()
    {
        advance();  // '#'
        Op op = Op::DefineLocal;
        if (accept("."))
            op = Op::DefineMember;
        else if (accept(":"))
            op = Op::DefineGlobal;
        Node *n = make(op);
        n->name = expectName();
        if (op == Op::DefineLocal) {
            n->slot = scope_->slot(n->name);
            n->extra = scope_->isRef(n->slot) ? 1 : 0;
        }
        n->constant = function(n->name, false);
        return n;
    }

    Node *forStatement()
    {
        Node *n = make(Op::For);
        advance();
        expect("(");
        Node *first = is(";") ? nullptr : expression();
        if (first && isName("in")) {
            advance();
            n->op = Op::ForIn;
            n->a = first;
            n->b = expression();
            expect(")");
            n->c = loopBody();
            return n;
        }
        n->a = first;
        expect(";");
        n->b = is(";") ? nullptr : expression();
        expect(";");
        n->c = is(")") ? nullptr : expression();
        expect(")");
        n->d = loopBody();
        return n;
    }

    Node *switchStatement()
    {
        Node *n = make(Op::Switch);
        advance();
        expect("(");
        n->a = expression();
        expect(")");
        expect("{");
        Node *current = nullptr;
        while (!accept("}")) {
            if (tok_.kind == Tok::End)
                fail("'}' expected");
            if (isName("case") || isName("default")) {
                current = make(Op::Case);
                bool isCase = isName("case");
                advance();
                if (isCase)
                    current->a = expression();
                expect(":");
                n->list.push_back(current);
                continue;
            }
            if (!current)
                fail("'case' expected");
            ++switches_;
            current->list.push_back(statement());
            --switches_;
        }
        return n;
    }

    // ---- expressions ----
    Node *expression() { return assignment(); }

    Node *assignment()
    {
        Node *left = conditional();
        static const std::pair<const char *, Op> ops[] = {{"=", Op::Assign},       {"+=", Op::AssignAdd},
                                                          {"-=", Op::AssignSub},   {"*=", Op::AssignMul},
                                                          {"/=", Op::AssignDiv},   {"%=", Op::AssignMod}};
        for (auto [text, op] : ops)
            if (is(text)) {
                Nest nest(*this);
                Node *n = make(op);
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
        Node *n = make(Op::Cond);
        advance();
        n->a = cond;
        n->b = assignment();
        expect(":");
        n->c = conditional();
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
        if (level == int(levels.size()))
            return unary();
        Node *left = binary(level + 1);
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
            Node *n = make(op);
            advance();
            n->a = left;
            n->b = binary(level + 1);
            left = n;
        }
    }

    Node *unary()
    {
        static const std::pair<const char *, Op> ops[] = {{"++", Op::PreInc}, {"--", Op::PreDec}, {"-", Op::Neg},
                                                          {"+", Op::Plus},    {"!", Op::Not},     {"~", Op::BitNot}};
        for (auto [text, op] : ops)
            if (is(text)) {
                Nest nest(*this);
                Node *n = make(op);
                advance();
                n->a = unary();
                if (op == Op::PreInc || op == Op::PreDec)
                    checkLValue(n->a);
                return n;
            }
        Node *e = postfix();
        if (is("++") || is("--")) {
            Node *n = make(is("++") ? Op::PostInc : Op::PostDec);
            advance();
            checkLValue(e);
            n->a = e;
            return n;
        }
        return e;
    }

    Node *postfix()
    {
        Node *e = primary();
        for (;;) {
            if (is("[")) {
                e = subscript(e);
            } else if (is(".")) {
                advance();
                std::string field = expectName();
                if (is("(")) {
                    Node *n = make(Op::MethodCall);
                    n->a = e;
                    n->constant = Value::string(field);
                    n->name = field;
                    arguments(n);
                    e = n;
                } else {
                    Node *n = make(Op::Field);
                    n->a = e;
                    n->constant = Value::string(field);
                    e = n;
                }
            } else if (is("(") && ((e->op == Op::Index && e->b) || e->op == Op::Field)) {
                // x["name"](args) and (x.name)(args) call a method of x, as x.name(args) does
                if (e->op == Op::Field)
                    e->name = e->constant.text();
                e->op = Op::MethodCall;
                arguments(e);
            } else if (is("(")) {
                Node *n = make(Op::Call);
                n->a = e;
                if (e->op == Op::Local && e->slot < 0) {  // a plain name
                    n->name = e->name;
                    n->a = nullptr;
                    scope_->calls.push_back(n);
                }
                arguments(n);
                e = n;
            } else if (is("!") && (e->op == Op::Call || e->op == Op::MethodCall)) {
                Node *n = make(Op::InstanceCall);
                advance();
                n->a = e;
                n->b = postfix();
                e = n;
            } else {
                return e;
            }
        }
    }

    void arguments(Node *call)
    {
        Nest nest(*this);
        expect("(");
        if (!is(")")) {
            do
                call->list.push_back(assignment());
            while (accept(","));
        }
        expect(")");
    }

    Node *subscript(Node *base)
    {
        Nest nest(*this);
        advance();  // '['
        Node *n = make(Op::Index);
        n->a = base;
        if (accept("]"))
            return n;  // a[]: the append position
        Node *first = is(",") || is(":") ? nullptr : expression();
        if (accept("]")) {
            n->b = first;
            return n;
        }
        n->op = Op::Slice;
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
            Node *n = make(Op::Constant);
            n->constant = Value(tok_.number);
            advance();
            return n;
        }
        case Tok::String: {
            Node *n = make(Op::Constant);
            n->constant = Value::string(tok_.text);
            advance();
            return n;
        }
        case Tok::Name: {
            if (isName("void")) {
                Node *n = make(Op::Constant);
                advance();
                return n;
            }
            if (isName("self")) {
                Node *n = make(Op::Self);
                advance();
                return n;
            }
            Node *n = make(Op::Local);
            n->name = tok_.text;
            advance();
            // A name called right away is resolved at the end of the body: a
            // local when the body assigns it, else a lambda of the instance
            // or the globals. No slot is made for it here.
            if (!is("(")) {
                n->slot = scope_->slot(n->name);
                if (scope_->isRef(n->slot))
                    n->op = Op::RefParam;
            }
            return n;
        }
        case Tok::End: fail("expression expected");
        case Tok::Punct: break;
        }
        if (accept("(")) {
            Node *e = expression();
            expect(")");
            return e;
        }
        if (is(":") || is(".")) {
            Node *n = make(is(":") ? Op::Global : Op::Member);
            advance();
            n->name = expectName();
            n->constant = Value::string(n->name);
            return n;
        }
        if (accept("[")) {
            Node *n = make(Op::ArrayLit);
            if (!is("]")) {
                do
                    n->list.push_back(assignment());
                while (accept(","));
            }
            expect("]");
            return n;
        }
        if (accept("{")) {
            Node *n = make(Op::MapLit);
            if (!is("}")) {
                do {
                    n->list.push_back(binary(0));
                    expect(":");
                    n->list.push_back(assignment());
                } while (accept(","));
            }
            expect("}");
            return n;
        }
        if (accept("@")) {
            Node *n = make(Op::LambdaLit);
            n->constant = function("lambda", false);
            return n;
        }
        fail("expression expected");
    }

    // Long operator chains nest the tree without nesting the source; the
    // evaluator recurses along the tree, so its depth is bounded here.
    void checkTreeDepth(const Node *root)
    {
        std::vector<std::pair<const Node *, int>> stack{{root, 1}};
        while (!stack.empty()) {
            auto [n, depth] = stack.back();
            stack.pop_back();
            if (depth > kMaxTreeDepth)
                lex_.error(n->line, "stack overflow");
            for (const Node *child : {n->a, n->b, n->c, n->d})
                if (child)
                    stack.push_back({child, depth + 1});
            for (const Node *child : n->list)
                stack.push_back({child, depth + 1});
        }
    }

    void checkLValue(const Node *n)
    {
        switch (n->op) {
        case Op::Local:
        case Op::RefParam:
        case Op::Global:
        case Op::Member:
        case Op::Self:
        case Op::Index:
        case Op::Slice:
        case Op::Field: return;
        default: lex_.error(n->line, "l-value expected");
        }
    }

    Lexer lex_;
    Token tok_;
    std::shared_ptr<Program> program_ = std::make_shared<Program>();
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
        inner = comma == std::string_view::npos ? std::string_view() : inner.substr(comma + 1);
    }
}

}  // namespace zelkor::esc
