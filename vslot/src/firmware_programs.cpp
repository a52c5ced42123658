// The firmware card's macro programs: recording, calls, the variable statements and the
// result register, and a running program's flow (loops, branches, timers, waits, calls).
#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "firmware_model.h"

namespace vslot {

using firmware::kAxisBits;
using firmware::Program;

namespace {

constexpr size_t kCallDepth = 16;

bool condition_holds(int64_t left, std::string_view op, int64_t right) {
    if (op == "==") return left == right;
    if (op == "!=" || op == "<>") return left != right;
    if (op == "<") return left < right;
    if (op == "<=" || op == "=<") return left <= right;
    if (op == ">") return left > right;
    if (op == ">=" || op == "=>") return left >= right;
    return false;
}

int64_t calculate(int64_t left, char op, int64_t right) {
    switch (op) {
        case '+':
            return left + right;
        case '-':
            return left - right;
        case '*':
            return left * right;
        case '/':
            return right == 0 ? 0 : left / right;
        case '%':
            return right == 0 ? 0 : left % right;
        case '&':
            return left & right;
        case '|':
            return left | right;
        case '^':
            return left ^ right;
        default:
            return left;
    }
}

// The index of the statement with code `target` (or `also`) that closes the block opened
// just before `from`, or the program's end.
size_t find_close(const Program& program, size_t from, uint8_t open, uint8_t target, uint8_t also) {
    int depth = 0;
    for (size_t i = from; i < program.size(); ++i) {
        const uint8_t code = program[i].empty() ? 0 : program[i][0];
        if (code == open) {
            ++depth;
        } else if (depth == 0 && (code == target || code == also)) {
            return i;
        } else if (code == target) {
            --depth;
        }
    }
    return program.size();
}

// The statement after the one at `index`, but no further than the program's end.
size_t after(const Program& program, size_t index) {
    return std::min(index + 1, program.size());
}

}  // namespace

// ---- Packets, from the queue or as statements ----------------------------------------------

bool FirmwareCard::Commands::programs(const Packet& p) {
    switch (p.code()) {
        // Behaviour of MP_CALL (#macro-programs): Runs program `value` on the card, alongside the
        // host's queue; from a program, calls it as a subprogram (at most 16 deep; an empty or
        // unknown program returns at once). A call from the queue waits while another program runs,
        // and the program's end raises cause 128 (bit 7).
        case L::kMpCall.code:
            if (!p.in_program()) {
                m.run = Model::Run{};
                m.run.active = true;
                m.run.frames.push_back({p.field8<L::kMpCall>("value"), 0});
            }
            return true;
        // Behaviour of MP_SET_VAR (#macro-programs): Variable [`value_1`] = `value_2`.
        case L::kMpSetVar.code:
            m.variables[static_cast<uint16_t>(p.field32<L::kMpSetVar>("value_1"))] =
                p.field32<L::kMpSetVar>("value_2");
            return true;
        // Behaviour of MP_SET_RVAR (#macro-programs): Variable [`value`] = the answer of the
        // program's last query statement.
        case L::kMpSetRvar.code:
            m.variables[static_cast<uint16_t>(p.field32<L::kMpSetRvar>("value"))] = m.result;
            return true;
        // Behaviour of MP_VAR_CALCULATE (#macro-programs): Variable [`value_1`] = variable
        // [`value_3`] op `value_4`, where `value_2` is the operator's character, one of `+ - * / %
        // & | ^` (32-bit wrap-around; a division by 0 gives 0, another character copies variable
        // [`value_3`]).
        case L::kMpVarCalculate.code:
            var_calculate(p);
            return true;
        case L::kGetLp.code:
            query_into_result<L::kGetLp, L::kGetLpDirect>(p);
            return true;
        case L::kGetEp.code:
            query_into_result<L::kGetEp, L::kGetEpDirect>(p);
            return true;
        case L::kGetDi.code:
            query_into_result<L::kGetDi, L::kGetDiDirect>(p);
            return true;
        case L::kGetError.code:
            query_into_result<L::kGetError, L::kGetErrorDirect>(p);
            return true;
        case L::kGetErrorCode.code:
            query_into_result<L::kGetErrorCode, L::kGetErrorCodeDirect>(p);
            return true;
        case L::kGetDiAll.code:
            query_into_result<L::kGetDiAll, L::kGetDiAllDirect>(p);
            return true;
        case L::kKestaIn.code:
            query_into_result<L::kKestaIn, L::kKestaInDirect>(p);
            return true;
        case L::kGetLatch.code:
            query_into_result<L::kGetLatch, L::kGetLatchDirect>(p);
            return true;
        default:
            return false;
    }
}

// A query that recording turned into a packet answers as its direct command, into the
// result register that MP_SET_RVAR stores.
template <const L::Layout& query, const L::DirectLayout& direct>
void FirmwareCard::Commands::query_into_result(const Packet& p) {
    m.result = static_cast<int32_t>(run_as_direct<query, direct>(p));
}

void FirmwareCard::Commands::var_calculate(const Packet& p) {
    const auto target = static_cast<uint16_t>(p.field32<L::kMpVarCalculate>("value_1"));
    const auto left = static_cast<uint16_t>(p.field32<L::kMpVarCalculate>("value_3"));
    const int64_t value =
        calculate(m.variables[left], static_cast<char>(p.field8<L::kMpVarCalculate>("value_2")),
                  p.field32<L::kMpVarCalculate>("value_4"));
    m.variables[target] = static_cast<int32_t>(static_cast<uint32_t>(value));
}

bool FirmwareCard::Commands::program_waits(const Model& m, const Packet& p) {
    return p.code() == L::kMpCall.code && !p.in_program() && m.run.active;
}

// ---- Recording -----------------------------------------------------------------------------

bool FirmwareCard::Commands::record_into_program(const Packet& p, StoredRecord& trace) {
    // Behaviour of MP_CREATE (#macro-programs): Starts recording program number `value`, emptied
    // first; every packet until `zarvik_MP_CLOSE` is stored as a statement, not run. A create while
    // recording moves the recording to the new number and keeps the program recorded so far.
    if (p.code() == L::kMpCreate.code) {
        m.recording = true;
        m.recording_program = p.field8<L::kMpCreate>("value");
        m.programs[m.recording_program].clear();
        return true;
    }
    // Behaviour of MP_CLOSE (#macro-programs): Ends the recording; nothing when none is under way.
    if (p.code() == L::kMpClose.code) {
        m.recording = false;
        return true;
    }
    if (!m.recording) return false;
    m.programs[m.recording_program].emplace_back(p.bytes(), p.bytes() + p.length());
    trace.program = m.recording_program;
    return true;
}

// ---- A running program ---------------------------------------------------------------------

bool FirmwareCard::Commands::flow_statement(const Packet& p, size_t frame) {
    Model::Run& run = m.run;
    const Program& program = m.programs[run.frames[frame].program];
    // The frame's pc already stands on the statement after this one.
    size_t& pc = run.frames[frame].pc;
    switch (p.code()) {
        case L::kMpCall.code:
            if (run.frames.size() < kCallDepth) {
                run.frames.push_back({p.field8<L::kMpCall>("value"), 0});
            }
            return true;
        // Behaviour of MP_FOR (#macro-programs): Runs the statements up to the matching
        // `zarvik_MP_NEXT` `value` times (none when it is 0 or less); loops nest.
        case L::kMpFor.code:
            mp_for(p, frame, pc, program);
            return true;
        // Behaviour of MP_NEXT (#macro-programs): Ends the loop of the matching `zarvik_MP_FOR`.
        case L::kMpNext.code:
            mp_next(frame, pc);
            return true;
        // Behaviour of MP_IF (#macro-programs): Compares variable [`left`] with the constant
        // `right` by `==`, `!=` (`<>`), `<`, `<=` (`=<`), `>`, `>=` (`=>`); an unknown operator is
        // false. When false, goes on after the matching `zarvik_MP_ELSE` or `zarvik_MP_IF_END`.
        case L::kMpIf.code:
            mp_if(p, pc, program);
            return true;
        // Behaviour of MP_ELSE (#macro-programs): Ends the branch that ran, which skips to its
        // `zarvik_MP_IF_END`.
        case L::kMpElse.code:
            // Reached at the end of the branch that ran: skip the other one.
            pc = after(program, find_close(program, pc, L::kMpIf.code, L::kMpIfEnd.code, 0));
            return true;
        // Behaviour of MP_IF_END (#macro-programs): Ends the condition.
        case L::kMpIfEnd.code:
            return true;
        // Behaviour of MP_TIMER (#macro-programs): The program waits `value` ms of the card's time.
        case L::kMpTimer.code:
            run.wake = now() + std::max<int32_t>(p.field32<L::kMpTimer>("value"), 0);
            return true;
        // Behaviour of MP_STOP_WAIT (#macro-programs): The program waits until the axes whose bits
        // are set in `value` rest (X = 1, Y = 2, Z = 4, U = 8).
        case L::kMpStopWait.code:
            run.stop_wait_axes = p.field8<L::kMpStopWait>("value") & kAxisBits;
            return true;
        default:
            return false;
    }
}

void FirmwareCard::Commands::mp_for(const Packet& p, size_t frame, size_t& pc,
                                    const Program& program) {
    const int64_t count = p.field32<L::kMpFor>("value");
    if (count > 0) {
        m.run.loops.push_back({frame, pc, count});
    } else {
        pc = after(program, find_close(program, pc, L::kMpFor.code, L::kMpNext.code, 0));
    }
}

void FirmwareCard::Commands::mp_next(size_t frame, size_t& pc) {
    std::vector<Model::Loop>& loops = m.run.loops;
    if (loops.empty() || loops.back().frame != frame) return;
    if (--loops.back().remaining > 0) {
        pc = loops.back().body;
    } else {
        loops.pop_back();
    }
}

// MP_IF compares a variable with a constant by the operator's two characters; when false,
// the program goes on after the matching MP_ELSE or MP_IF_END.
void FirmwareCard::Commands::mp_if(const Packet& p, size_t& pc, const Program& program) {
    const auto left = static_cast<uint16_t>(p.field32<L::kMpIf>("left"));
    const int64_t right = p.field32<L::kMpIf>("right");
    const auto chars = static_cast<uint16_t>(p.field<L::kMpIf>("operator"));
    const char op[3] = {static_cast<char>(chars & 0xFF), static_cast<char>(chars >> 8), 0};
    if (!condition_holds(m.variables[left], op, right)) {
        pc = after(program,
                   find_close(program, pc, L::kMpIf.code, L::kMpIfEnd.code, L::kMpElse.code));
    }
}

bool FirmwareCard::step_program(int& budget) {
    Model& m = *model_;
    Model::Run& run = m.run;
    Commands commands{*this, m};
    bool progress = false;
    while (run.active && budget > 0) {
        if (run.frames.empty()) {
            run.active = false;
            raise_cause(cause::kProgramEnd);
            return true;
        }
        const size_t frame = run.frames.size() - 1;
        const uint8_t number = run.frames[frame].program;
        const size_t index = run.frames[frame].pc;
        if (index >= m.programs[number].size()) {
            run.frames.pop_back();
            while (!run.loops.empty() && run.loops.back().frame >= run.frames.size()) {
                run.loops.pop_back();
            }
            progress = true;
            continue;
        }
        if (model_time_ < run.wake) break;
        if (run.stop_wait_axes != 0) {
            if (run.stop_wait_axes & m.busy_axes()) break;
            run.stop_wait_axes = 0;
        }
        const std::vector<uint8_t>& statement = m.programs[number][index];
        if (m.debug_mode != 0 && !run.released) {
            if (!run.announced) {
                commands.announce_statement(statement.empty() ? 0 : statement[0], index);
                progress = true;
            }
            break;
        }
        if (statement.empty()) {
            ++run.frames[frame].pc;
            continue;
        }
        const firmware::Packet packet(statement.data(), static_cast<uint8_t>(statement.size()),
                                      true);
        if (must_wait(packet)) break;
        run.announced = false;
        run.released = false;
        ++run.frames[frame].pc;
        StoredRecord trace(TraceKind::Statement, statement.data(),
                           static_cast<uint8_t>(statement.size()));
        trace.program = number;
        trace.statement = static_cast<int32_t>(index);
        record(trace);
        if (!commands.flow_statement(packet, frame)) execute(packet);
        --budget;
        progress = true;
    }
    return progress;
}

}  // namespace vslot
