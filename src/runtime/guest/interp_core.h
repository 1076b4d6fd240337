#pragma once
// The interpreter as the runtime runs it: on the machine's CPU record itself, through the
// console's two-deep opcode prefetch and a decode cache, with guest memory through the
// runtime's bus functions and cycles from the bound wait table. The bridge and forced interpretation share it.
// Its prefetch queue, decode cache and code window stay objects of their own, outside the
// machine: the step loop is measurably faster when their addresses never leave interp_core.cpp.
#include <cstdint>

#include "armv4t/arm_ir.h"
#include "armv4t/interpreter.h"
#include "runtime/guest/runtime_session.h"
#include "runtime/guest/runtime_state.h"

namespace gba { class GbaBus; }

namespace tolvane::interp {

// The stop address of a run that goes to its count: odd, so never an instruction's.
constexpr uint32_t kNoStop = 0xFFFFFFFFu;

// BL (either Thumb half) or BLX: the instructions that make a call.
inline bool is_call_op(armv4t::IrOp op) {
    return op == armv4t::IrOp::BL || op == armv4t::IrOp::BLX || op == armv4t::IrOp::BL_LO;
}

// One executed instruction.
struct Executed {
    uint32_t addr = 0;
    bool thumb = false;
    uint32_t mode_before = 0;
    uint32_t control_before = 0;  // the CPSR's control bits before it (mode, T, I and F)
    const armv4t::Instr* in = nullptr;  // valid until the next instruction is decoded
    armv4t::IrOp op = armv4t::IrOp::UND;
    armv4t::StepResult result = armv4t::StepResult::Continue;
    uint32_t cycles = 1;
};

// Executes the instruction at the CPU's R15 (nothing ticked, no SWI or exception entered): the
// opcode comes from the prefetch queue, so a store over the next two opcodes does not change
// what runs next.
Executed execute(gba::GbaBus* bus);

// Finishes an executed instruction the way the console does: an SWI enters the SWI path, an
// undefined instruction takes the undefined-instruction exception, anything else ticks its
// cycles (and notes an exception return). `context` labels the tick ("bridge", "finterp").
void finish(const Executed& ex, const char* context);

// How a run goes on after a control transfer it finished.
enum class Onward : uint8_t {
    Go,       // the next instruction may run
    Stop,     // the run ends here; the caller goes on from its own boundary duties
    Refused,  // the run ends here: the entry duty ran the function instead (a mod hook)
};

// The caller's duties at a branch run() finished (one that kept the CPSR's control bits, its
// cycles ticked below the deadline): what the caller does after such an instruction
// (`finished` counts it), then, when `entry` is set (the run would go on), the duties of the
// boundary that follows: Go when they are done and the next instruction may run. Without
// them (null `at_branch`) a branch ends the run unfinished like any other instruction that
// needs more, and so does a call while g_runtime_fn_entry_hook is set: the duties never see
// one the hook must hear of.
struct TransferDuties {
    Onward (*at_branch)(const Executed& ex, uint64_t finished, bool entry, void* ctx) = nullptr;
    void* ctx = nullptr;
};

// What run() did: the instructions it executed and finished, and the one it stopped at
// executed but not finished, for the caller to finish as it finishes any instruction.
struct Run {
    uint64_t finished = 0;
    bool pending = false;
    Onward transfer = Onward::Go;  // Stop or Refused: the run ended at a transfer's duties
    Executed last;
};

// Executes instructions from the CPU's R15 and finishes those that need nothing but their
// cycles: one that falls through to the next with the CPSR's mode, state and interrupt bits
// unchanged, whose cycles stay below g_runtime_deadline, and with `duties`, the transfers
// described there. The first instruction that needs more (a transfer without duties, an
// exception, an SWI, a CPSR change, the deadline reached) is returned executed and not
// finished. Stops as well, after finishing one, at `max` instructions or when a fall-through
// reaches `stop`. The first instruction always runs: the caller answers the duties of an
// instruction boundary (yield checks, entry hooks) before calling, and the ones that follow
// need none but the entry duties after a transfer, since the deadline is 0 whenever a yield
// check is due.
Run run(gba::GbaBus* bus, uint64_t max, uint32_t stop, const TransferDuties& duties = {});

// Whether an instruction boundary must ask yield_check_due(): the deadline is 0 whenever a
// yield check is due, except in a side run or a sliced session, whose clocks leave it alone.
inline bool yield_check_wanted() {
    return g_runtime_deadline == 0 || g_runtime_shadow_tick || detail::g_session.on;
}

// The prefetch queue is refilled at the next instruction (native code ran, a state was loaded).
void flush_pipeline();

// True when the last interpreted instruction fell through to pc (no control transfer since).
bool sequential_at(uint32_t pc);

// The queue as native code leaves it at pc: holding q0 and q1, fetched before a store changed
// their bytes (only q0 when words is 1: the second is fetched now).
void prime_pipeline(gba::GbaBus* bus, uint32_t pc, bool thumb, uint32_t q0, uint32_t q1, uint32_t words);

// Whether a refill at R15 would fetch what the queue holds (an empty queue does).
bool pipeline_current(gba::GbaBus* bus);

// Forgets every cached decode (the decode cache is checked against the raw word anyway; this
// is for tests and state loads).
void clear_decode_cache();

} // namespace tolvane::interp
