// Branches: a register machine whose opcodes are a jump table (ARM), a tokenizer that is a state
// machine of switches and a recursive-descent expression evaluator (Thumb), a binary tree built
// and walked by recursion, the towers of Hanoi, calls through a table of ARM and Thumb handlers,
// data-dependent loops and a sparse switch.
#include "suite.h"

// Runs a fixed set of branch-heavy jobs once per round and chains their results into one checksum.
// branchy_work_round drives them, and each job derives its input from the round number or from the
// checksum so far. The order of the jobs is part of the result, because each suite_mix takes the
// previous sum. The tree's node pool and the data table are static but rewritten before they are
// read, so a round does not depend on an earlier one, though two rounds cannot overlap.
enum { NODES = 160 };

// ---- a register machine -----------------------------------------------------------------
enum { VM_SET, VM_ADD, VM_SUB, VM_XOR, VM_SHL, VM_SHR, VM_MUL, VM_ROT, VM_AND, VM_OR, VM_MOV, VM_INC, VM_DECJNZ, VM_LOAD, VM_NOT, VM_END };
// Opcode in bits 12 to 15, destination in 10 and 11, source in 8 and 9, immediate in the low byte:
// VM(VM_SET, 3, 0, 40) is 0x0C28. The sixteen opcodes use up their four bits, so another would not
// fit.
#define VM(op, d, s, imm) (uint16_t)((op) << 12 | (d) << 10 | (s) << 8 | (imm))
// Register 3 is the loop counter. It starts at 40, and VM_DECJNZ at index 15 jumps back to index
// 1, the VM_LOAD, until it reaches 0, so the body runs 40 times. An instruction inserted before
// the load would shift that jump target.
static const uint16_t vm_code[] = {
    VM(VM_SET, 3, 0, 40),  VM(VM_LOAD, 1, 0, 0),  VM(VM_MUL, 1, 2, 0),  VM(VM_ADD, 0, 1, 0), VM(VM_ROT, 0, 0, 5),
    VM(VM_XOR, 2, 0, 0),   VM(VM_SHR, 1, 0, 3),   VM(VM_SUB, 0, 1, 0),  VM(VM_INC, 2, 0, 0), VM(VM_AND, 1, 2, 0),
    VM(VM_OR, 0, 1, 0),    VM(VM_MOV, 1, 3, 0),   VM(VM_SHL, 1, 0, 2),  VM(VM_NOT, 1, 0, 0), VM(VM_XOR, 0, 1, 0),
    VM(VM_DECJNZ, 3, 0, 1), VM(VM_END, 0, 0, 0),
};

// Nothing bounds pc, so the code has to reach VM_END, and data has to hold 64 words because the
// load index wraps at 64.
WORK_ROM_ARM static uint32_t vm_run(const uint16_t* code, const uint32_t* data, uint32_t seed) {
    uint32_t r[4] = {seed, seed >> 3, seed | 1, 0};
    uint32_t pc = 0, index = 0;
    for (;;) {
        const uint32_t insn = code[pc++];
        const uint32_t d = insn >> 10 & 3, s = insn >> 8 & 3, imm = insn & 0xFF;
        switch (insn >> 12) {
        case VM_SET: r[d] = imm; break;
        case VM_ADD: r[d] += r[s]; break;
        case VM_SUB: r[d] -= r[s]; break;
        case VM_XOR: r[d] ^= r[s]; break;
        case VM_SHL: r[d] <<= imm & 31; break;
        case VM_SHR: r[d] >>= imm & 31; break;
        // The factor is made odd so that a zero in the source register cannot wipe out the
        // destination.
        case VM_MUL: r[d] *= r[s] | 1; break;
        case VM_ROT: r[d] = suite_rotl(r[d], imm); break;
        case VM_AND: r[d] &= r[s] | 0xF0F0u; break;
        case VM_OR: r[d] |= r[s] & 0x0F0Fu; break;
        case VM_MOV: r[d] = r[s]; break;
        case VM_INC: ++r[d]; break;
        // The decrement comes before the test, so a counter that is already 0 would wrap to
        // 0xFFFFFFFF and keep jumping.
        case VM_DECJNZ:
            if (--r[d]) pc = imm;
            break;
        case VM_LOAD: r[d] = data[index++ & 63]; break;
        case VM_NOT: r[d] = ~r[d]; break;
        // VM_END is the one opcode without its own case. For vm_code pc is 17 here, one past the
        // last instruction.
        default: return r[0] ^ r[1] ^ r[2] ^ pc;
        }
    }
}

// ---- a tokenizer ------------------------------------------------------------------------
static const char source_text[] =
    "let x1 = (alpha + 42) * beta_2; if x1 >= 0x3F then call f(x1, 7) else { y = y - 1; }\n"
    "while (n != 0) { n = n >> 1; count += 3; } /* 12 words */ return count * 9 + 0x10;\n";

enum { T_SPACE, T_WORD, T_NUMBER, T_HEX, T_PUNCT, T_COMMENT, T_COMMENT_END };

// Classes: 0 blank, 1 letter or underscore, 2 digit, 3 bracket or separator, 4 operator, 5 slash,
// 6 anything else. tokenize compares these numbers directly, and its k >= 3 test relies on
// punctuation coming after digits.
WORK_ROM_THUMB static uint32_t char_class(uint32_t c) {
    switch (c) {
    case ' ': case '\n': case '\t': return 0;
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': return 2;
    case '(': case ')': case '{': case '}': case ';': case ',': return 3;
    case '+': case '-': case '*': case '=': case '<': case '>': case '!': return 4;
    case '/': return 5;
    default: return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ? 1 : 6;
    }
}

// A word, number or hex token is counted when the character after it arrives, so the text needs
// something after its last token; source_text ends in a newline. Looking at p[1] stays in bounds
// because *p is not the terminator.
WORK_ROM_THUMB static uint32_t tokenize(const char* text, uint32_t salt) {
    uint32_t state = T_SPACE, tokens = 0, value = 0, hash = salt;
    for (const char* p = text; *p; ++p) {
        const uint32_t c = (uint8_t)*p, k = char_class(c);
        switch (state) {
        case T_SPACE:
        case T_PUNCT:
            if (k == 1) state = T_WORD, hash = hash * 31 + c;
            else if (k == 2) state = c == '0' && p[1] == 'x' ? T_HEX : T_NUMBER, value = c - '0';
            else if (k == 5 && p[1] == '*') state = T_COMMENT;
            else if (k >= 3) state = T_PUNCT, hash ^= c << (tokens & 15), ++tokens;
            else state = T_SPACE;
            break;
        case T_WORD:
            if (k == 1 || k == 2) hash = hash * 31 + c;
            else state = k == 0 ? T_SPACE : T_PUNCT, ++tokens;
            break;
        case T_NUMBER:
            if (k == 2) value = value * 10 + (c - '0');
            else state = k == 0 ? T_SPACE : T_PUNCT, hash += value, ++tokens;
            break;
        case T_HEX:
            if (c == 'x') break;
            // Only upper-case hex digits are taken. For 0x3F the value goes 0, 3, 63, and the
            // blank that follows adds 189 to the hash.
            if (k == 2 || (c >= 'A' && c <= 'F')) value = value << 4 | (k == 2 ? c - '0' : c - 'A' + 10);
            else state = k == 0 ? T_SPACE : T_PUNCT, hash += value * 3, ++tokens;
            break;
        case T_COMMENT:
            // The state changes on the star, and T_COMMENT_END then swallows the slash, which
            // would otherwise be read as punctuation.
            if (c == '*' && p[1] == '/') state = T_COMMENT_END;
            break;
        case T_COMMENT_END: state = T_SPACE; break;
        }
    }
    return hash ^ tokens << 24;
}

// ---- a recursive-descent evaluator --------------------------------------------------------
static const char expression[] = "((x+3)*(y-2)+7*(x-y*2))*(x+1)-(y+(x*3-(5-y))*2)*((x-y)+(x+y)*(4-x))+x*x*y";

// One cursor shared by the whole descent: each parse function leaves at on the first character it
// did not consume.
typedef struct {
    const char* at;
    int32_t x, y;
} Parser;

// Declared early because the recursion is circular: a sum is made of products, a product of atoms,
// and a bracketed atom holds a sum.
WORK_ROM_THUMB static int32_t parse_sum(Parser* p);

// Input must be well formed and free of blanks and unary signs. Whatever is not a bracket, x or y
// is taken as a digit without a check.
WORK_ROM_THUMB static int32_t parse_atom(Parser* p) {
    const char c = *p->at++;
    if (c == '(') {
        const int32_t v = parse_sum(p);
        ++p->at;  // ')'
        return v;
    }
    if (c == 'x') return p->x;
    if (c == 'y') return p->y;
    int32_t v = c - '0';
    while (*p->at >= '0' && *p->at <= '9') v = v * 10 + (*p->at++ - '0');
    return v;
}

WORK_ROM_THUMB static int32_t parse_product(Parser* p) {
    int32_t v = parse_atom(p);
    while (*p->at == '*') {
        ++p->at;
        v *= parse_atom(p);
    }
    return v;
}

// Looping instead of recursing on the right keeps subtraction left-associative: 9-4-3 gives 2, not
// 8. A closing bracket or the terminator ends the loop and is left for the caller.
WORK_ROM_THUMB static int32_t parse_sum(Parser* p) {
    int32_t v = parse_product(p);
    for (;;) {
        if (*p->at == '+') {
            ++p->at;
            v += parse_product(p);
        } else if (*p->at == '-') {
            ++p->at;
            v -= parse_product(p);
        } else {
            return v;
        }
    }
}

// x stays within -6 to 20 and y within -11 to 22, which keeps the signed products far from
// overflow. At x = 3, y = 7 the expression is -188 - 174 + 63 = -299.
WORK_ROM_THUMB static uint32_t evaluate(uint32_t round) {
    uint32_t s = 0;
    for (int32_t i = 0; i < 12; ++i) {
        Parser p = {expression, (int32_t)(round & 15) + i - 6, i * 3 - 11};
        s = s * 17 + (uint32_t)parse_sum(&p);
    }
    return s;
}

// ---- a binary tree ----------------------------------------------------------------------
typedef struct {
    uint16_t key, left, right, count;
} Node;
WORK_EWRAM static Node nodes[NODES + 1];  // node 0 stands for none
static uint32_t used;

// Returns the index of the subtree's root, which the caller stores back into its link; that is how
// a new node gets attached. A repeated key raises count and takes no node.
WORK_ROM_ARM static uint32_t insert(uint32_t at, uint32_t key) {
    if (at == 0) {
        // Cannot run past the pool: tree resets used and inserts NODES keys, each taking at most
        // one node. All four fields are set, so leftovers from the last round do not matter.
        Node* n = &nodes[++used];
        n->key = (uint16_t)key;
        n->left = n->right = 0;
        n->count = 1;
        return used;
    }
    Node* n = &nodes[at];
    if (key < n->key) n->left = (uint16_t)insert(n->left, key);
    else if (key > n->key) n->right = (uint16_t)insert(n->right, key);
    else ++n->count;
    return at;
}

// Visits keys in ascending order and returns the height. An empty link returns its own depth, so a
// lone root gives 1. The order update has to stay between the two recursive calls.
WORK_ROM_ARM static uint32_t walk(uint32_t at, uint32_t depth, uint32_t* order) {
    if (at == 0) return depth;
    const Node* n = &nodes[at];
    const uint32_t l = walk(n->left, depth + 1, order);
    *order = *order * 7 + n->key * n->count;
    const uint32_t r = walk(n->right, depth + 1, order);
    return l > r ? l : r;
}

WORK_ROM_THUMB static uint32_t tree(uint32_t round) {
    used = 0;
    uint32_t root = 0, x = round * 2654435761u + 7;
    for (uint32_t i = 0; i < NODES; ++i) {
        x = x * 1103515245u + 12345u;
        root = insert(root, (x >> 16) & 0x3FF);
    }
    uint32_t order = 0;
    const uint32_t height = walk(root, 0, &order);
    return order ^ height << 24 ^ used;
}

// ---- the towers of Hanoi ----------------------------------------------------------------
typedef struct {
    uint32_t moves, trace;
    uint8_t height[3];
} Towers;

// Moves n discs in 2^n - 1 steps, 127 for 7 and 255 for 8. The trace depends on the order of the
// moves, not just their number.
WORK_ROM_THUMB static void hanoi(Towers* t, uint32_t n, uint32_t from, uint32_t to, uint32_t via) {
    if (n == 0) return;
    hanoi(t, n - 1, from, via, to);
    --t->height[from];
    ++t->height[to];
    ++t->moves;
    t->trace = t->trace * 3 + from * 4 + to + t->height[to];
    hanoi(t, n - 1, via, to, from);
}

// ---- handlers in ARM and Thumb, called through a table -----------------------------------
typedef uint32_t (*Handler)(uint32_t, uint32_t);
WORK_ROM_THUMB static uint32_t h_add(uint32_t a, uint32_t b) { return a + b; }
WORK_ROM_ARM static uint32_t h_mix(uint32_t a, uint32_t b) { return (a ^ b) * 0x01000193u; }
// A true rotation only when b & 7 is 7; for smaller shifts the top seven bits are ORed over bits
// that are still in place.
WORK_ROM_THUMB static uint32_t h_shift(uint32_t a, uint32_t b) { return a << (b & 7) | a >> 25; }
WORK_ROM_ARM static uint32_t h_select(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }
WORK_ROM_THUMB static uint32_t h_count(uint32_t a, uint32_t b) { return a + (b & 1) + (b >> 31); }
WORK_ROM_ARM static uint32_t h_rotate(uint32_t a, uint32_t b) { return suite_rotl(a, b) + 1; }
WORK_ROM_THUMB static uint32_t h_fold(uint32_t a, uint32_t b) { return a ^ (b >> 4) ^ (b << 9); }
WORK_ROM_ARM static uint32_t h_scale(uint32_t a, uint32_t b) { return a * 5 + (b >> 1); }
// Bit 0 of each function's address tells the processor whether to switch to Thumb, so one indirect
// call reaches both kinds.
static Handler const handlers[8] = {h_add, h_mix, h_shift, h_select, h_count, h_rotate, h_fold, h_scale};

WORK_ROM_THUMB static uint32_t dispatch_events(uint32_t seed, uint32_t n) {
    uint32_t acc = seed;
    for (uint32_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // The top three bits give 0 to 7, so the table must keep exactly eight entries. High bits
        // are used because the low bits of such a generator repeat quickly.
        acc = handlers[seed >> 29](acc, seed);
    }
    return acc;
}

// ---- data-dependent loops and a sparse switch --------------------------------------------
WORK_ROM_THUMB static uint32_t collatz(uint32_t from, uint32_t count) {
    uint32_t steps = 0;
    for (uint32_t v = from; v < from + count; ++v)
        for (uint32_t x = v; x != 1; ++steps) x = (x & 1) ? 3 * x + 1 : x >> 1;
    return steps;
}

WORK_ROM_ARM static uint32_t bucket(uint32_t v) {
    switch (v) {
    case 3: return 11;
    case 17: return 5;
    case 64: return 9;
    case 100: return 2;
    case 255: return 14;
    case 256: return 7;
    case 1000: return 3;
    case 4096: return 13;
    case 9999: return 1;
    case 65535: return 8;
    default: return v & 15 ? 0 : 4;
    }
}

WORK_ROM_THUMB static uint32_t buckets(uint32_t seed, uint32_t n) {
    static const uint16_t picks[16] = {3, 17, 64, 100, 255, 256, 1000, 4096, 9999, 65535, 12, 48, 77, 512, 2048, 31};
    uint32_t s = 0;
    for (uint32_t i = 0; i < n; ++i) {
        seed = seed * 69069u + 1;
        // Three quarters of the draws come from picks, whose first ten values each match a case.
        // The rest lie in 3072 to 4095, where no case matches, so they take the default.
        s = s * 3 + bucket((seed >> 28) < 12 ? picks[(seed >> 24) & 15] : seed >> 20);
    }
    return s;
}

void branchy_work_init(void) {}

WORK_ROM_THUMB uint32_t branchy_work_round(uint32_t round) {
    static uint32_t data[64];
    for (uint32_t i = 0; i < 64; ++i) data[i] = (i + round) * 0x9E3779B1u;
    uint32_t sum = suite_mix(round, vm_run(vm_code, data, round));
    sum = suite_mix(sum, tokenize(source_text, round));
    sum = suite_mix(sum, evaluate(round));
    sum = suite_mix(sum, tree(round));
    // Nine discs on the first peg for a move of 7 or 8 leave that peg at 2 or 1, so its unsigned
    // height never wraps.
    Towers t = {0, 0, {9, 0, 0}};
    hanoi(&t, 7 + (round & 1), 0, 2, 1);
    sum = suite_mix(sum, t.moves ^ t.trace ^ (uint32_t)t.height[2] << 8);
    sum = suite_mix(sum, dispatch_events(sum, 300));
    sum = suite_mix(sum, collatz(1 + (round & 255), 24));
    sum = suite_mix(sum, buckets(round, 200));
    return sum;
}
