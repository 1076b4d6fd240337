#pragma once
// The interpreter as the runtime runs it: on g_cpu itself, through the console's two-deep
// opcode prefetch and a decode cache, with guest memory through the runtime's bus functions
// and cycles from the bound wait table. The bridge and forced interpretation share it.
#include <cstdint>

#include "armv4t/arm_ir.h"
#include "armv4t/interpreter.h"

namespace gba { class GbaBus; }

namespace tolvane::interp {

// One executed instruction.
struct Executed {
    uint32_t addr = 0;
    bool thumb = false;
    uint32_t mode_before = 0;
    uint32_t cpsr_before = 0;
    const armv4t::Instr* in = nullptr;  // valid until the next instruction is decoded
    armv4t::IrOp op = armv4t::IrOp::UND;
    armv4t::StepResult result = armv4t::StepResult::Continue;
    uint32_t cycles = 1;
};

// Executes the instruction at g_cpu's R15 (nothing ticked, no SWI or exception entered): the
// opcode comes from the prefetch queue, so a store over the next two opcodes does not change
// what runs next.
Executed execute(gba::GbaBus* bus);

// Finishes an executed instruction the way the console does: an SWI enters the SWI path, an
// undefined instruction takes the undefined-instruction exception, anything else ticks its
// cycles (and notes an exception return). `context` labels the tick ("bridge", "finterp").
void finish(const Executed& ex, const char* context);

// The prefetch queue is refilled at the next instruction (native code ran, a state was loaded).
void flush_pipeline();

// True when the last interpreted instruction fell through to pc (no control transfer since).
bool sequential_at(uint32_t pc);

// Forgets every cached decode (the decode cache is checked against the raw word anyway; this
// is for tests and state loads).
void clear_decode_cache();

} // namespace tolvane::interp
