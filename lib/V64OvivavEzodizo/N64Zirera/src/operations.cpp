// Operation tables: which generic operation each arithmetic, load, branch and store instruction is.
#include "n64zirera/operations.hpp"

#include <array>

namespace N64Zirera {

using mips::InstrId;
using enum Operand;

namespace {
// Describes instructions as data: each row gives an instruction's generic operation and the
// operands it reads or writes, so that a consumer can handle many instructions through few
// operation types. Four hash maps hold the rows by kind, and OperationIndex gathers pointers to
// them into one array indexed by instruction id. The find functions at the end go through that
// array, which is filled once, on the first lookup, and so needs the maps to be constructed by
// then. In the rows, Op stands for an input that is taken as it is, without conversion.
constexpr UnaryOpType Op = UnaryOpType::Operand;
}  // namespace

// A row reads as operation, output, input and two flags. The operand also picks the view of a
// float register: cvt_d_w reads FsWord and writes FdDouble, so source and result formats are fixed
// here and not by the consumer. Moves into and out of float registers differ by width: mfc1 passes
// the word through ToInt32, while dmfc1 takes the doubleword as it is. The first flag is set from
// mov_s on, where both operands are float registers, and clear for the moves to and from general
// registers. The second is set only on rows that also set the first.
const std::unordered_map<InstrId, UnaryOp, InstrIdHash> unary_ops = {
    {InstrId::lui, {UnaryOpType::LoadUpper, Rt, ImmU16, false, false}},
    {InstrId::mthi, {UnaryOpType::Operand, Hi, Rs, false, false}},
    {InstrId::mtlo, {UnaryOpType::Operand, Lo, Rs, false, false}},
    {InstrId::mfhi, {UnaryOpType::Operand, Rd, Hi, false, false}},
    {InstrId::mflo, {UnaryOpType::Operand, Rd, Lo, false, false}},
    {InstrId::mtc1, {UnaryOpType::Operand, FsWord, Rt, false, false}},
    {InstrId::mfc1, {UnaryOpType::ToInt32, Rt, FsWord, false, false}},
    {InstrId::dmtc1, {UnaryOpType::Operand, FsDoubleword, Rt, false, false}},
    {InstrId::dmfc1, {UnaryOpType::Operand, Rt, FsDoubleword, false, false}},
    {InstrId::mov_s, {UnaryOpType::Operand, Fd, Fs, true, false}},
    {InstrId::mov_d, {UnaryOpType::Operand, FdDouble, FsDouble, true, false}},
    {InstrId::neg_s, {UnaryOpType::NegateFloat, Fd, Fs, true, true}},
    {InstrId::neg_d, {UnaryOpType::NegateDouble, FdDouble, FsDouble, true, true}},
    {InstrId::abs_s, {UnaryOpType::AbsFloat, Fd, Fs, true, true}},
    {InstrId::abs_d, {UnaryOpType::AbsDouble, FdDouble, FsDouble, true, true}},
    {InstrId::sqrt_s, {UnaryOpType::SqrtFloat, Fd, Fs, true, true}},
    {InstrId::sqrt_d, {UnaryOpType::SqrtDouble, FdDouble, FsDouble, true, true}},
    {InstrId::cvt_s_w, {UnaryOpType::ConvertSFromW, Fd, FsWord, true, false}},
    {InstrId::cvt_w_s, {UnaryOpType::ConvertWFromS, FdWord, Fs, true, false}},
    {InstrId::cvt_d_w, {UnaryOpType::ConvertDFromW, FdDouble, FsWord, true, false}},
    {InstrId::cvt_w_d, {UnaryOpType::ConvertWFromD, FdWord, FsDouble, true, false}},
    {InstrId::cvt_d_l, {UnaryOpType::ConvertDFromL, FdDouble, FsDoubleword, true, false}},
    {InstrId::cvt_s_l, {UnaryOpType::ConvertSFromL, Fd, FsDoubleword, true, false}},
    {InstrId::cvt_d_s, {UnaryOpType::ConvertDFromS, FdDouble, Fs, true, true}},
    {InstrId::cvt_s_d, {UnaryOpType::ConvertSFromD, Fd, FsDouble, true, true}},
    {InstrId::cvt_l_d, {UnaryOpType::ConvertLFromD, FdDoubleword, FsDouble, true, true}},
    {InstrId::cvt_l_s, {UnaryOpType::ConvertLFromS, FdDoubleword, Fs, true, true}},
    {InstrId::trunc_w_s, {UnaryOpType::TruncateWFromS, FdWord, Fs, true, false}},
    {InstrId::round_w_s, {UnaryOpType::RoundWFromS, FdWord, Fs, true, false}},
    {InstrId::ceil_w_s, {UnaryOpType::CeilWFromS, FdWord, Fs, true, false}},
    {InstrId::floor_w_s, {UnaryOpType::FloorWFromS, FdWord, Fs, true, false}},
    {InstrId::trunc_w_d, {UnaryOpType::TruncateWFromD, FdWord, FsDouble, true, false}},
    {InstrId::round_w_d, {UnaryOpType::RoundWFromD, FdWord, FsDouble, true, false}},
    {InstrId::ceil_w_d, {UnaryOpType::CeilWFromD, FdWord, FsDouble, true, false}},
    {InstrId::floor_w_d, {UnaryOpType::FloorWFromD, FdWord, FsDouble, true, false}},
};

// A row reads as operation, output, a conversion for each input, the two inputs and two flags.
// Input order matters: shifts take the value from Rt first and the amount second. Mask5 makes an
// sllv by 33 shift by 1, while Mask6 lets dsllv shift by 33. An immediate of 0xFFFF is -1 as
// ImmS16 in addiu but 65535 as ImmU16 in ori. Conversions set signedness: with -1 in Rs and 1 in
// Rt, slt yields 1 and sltu 0. The decoder turns subu with a zero rs into negu, which therefore
// needs its own row. Loads take base and offset as their inputs.
const std::unordered_map<InstrId, BinaryOp, InstrIdHash> binary_ops = {
    {InstrId::addu, {BinaryOpType::Add32, Rd, {{Op, Op}, {Rs, Rt}}, false, false}},
    {InstrId::add, {BinaryOpType::Add32, Rd, {{Op, Op}, {Rs, Rt}}, false, false}},
    {InstrId::subu, {BinaryOpType::Sub32, Rd, {{Op, Op}, {Rs, Rt}}, false, false}},
    {InstrId::sub, {BinaryOpType::Sub32, Rd, {{Op, Op}, {Rs, Rt}}, false, false}},
    {InstrId::negu, {BinaryOpType::Sub32, Rd, {{Op, Op}, {Rs, Rt}}, false, false}},
    {InstrId::daddu, {BinaryOpType::Add64, Rd, {{Op, Op}, {Rs, Rt}}, false, false}},
    {InstrId::dadd, {BinaryOpType::Add64, Rd, {{Op, Op}, {Rs, Rt}}, false, false}},
    {InstrId::dsubu, {BinaryOpType::Sub64, Rd, {{Op, Op}, {Rs, Rt}}, false, false}},
    {InstrId::dsub, {BinaryOpType::Sub64, Rd, {{Op, Op}, {Rs, Rt}}, false, false}},
    {InstrId::addi, {BinaryOpType::Add32, Rt, {{Op, Op}, {Rs, ImmS16}}, false, false}},
    {InstrId::addiu, {BinaryOpType::Add32, Rt, {{Op, Op}, {Rs, ImmS16}}, false, false}},
    {InstrId::daddi, {BinaryOpType::Add64, Rt, {{Op, Op}, {Rs, ImmS16}}, false, false}},
    {InstrId::daddiu, {BinaryOpType::Add64, Rt, {{Op, Op}, {Rs, ImmS16}}, false, false}},
    {InstrId::and_, {BinaryOpType::And64, Rd, {{Op, Op}, {Rs, Rt}}, false, false}},
    {InstrId::or_, {BinaryOpType::Or64, Rd, {{Op, Op}, {Rs, Rt}}, false, false}},
    {InstrId::nor, {BinaryOpType::Nor64, Rd, {{Op, Op}, {Rs, Rt}}, false, false}},
    {InstrId::xor_, {BinaryOpType::Xor64, Rd, {{Op, Op}, {Rs, Rt}}, false, false}},
    {InstrId::andi, {BinaryOpType::And64, Rt, {{Op, Op}, {Rs, ImmU16}}, false, false}},
    {InstrId::ori, {BinaryOpType::Or64, Rt, {{Op, Op}, {Rs, ImmU16}}, false, false}},
    {InstrId::xori, {BinaryOpType::Xor64, Rt, {{Op, Op}, {Rs, ImmU16}}, false, false}},
    {InstrId::sllv, {BinaryOpType::Sll32, Rd, {{Op, UnaryOpType::Mask5}, {Rt, Rs}}, false, false}},
    {InstrId::dsllv, {BinaryOpType::Sll64, Rd, {{Op, UnaryOpType::Mask6}, {Rt, Rs}}, false, false}},
    {InstrId::srlv, {BinaryOpType::Srl32, Rd, {{UnaryOpType::ToU32, UnaryOpType::Mask5}, {Rt, Rs}}, false, false}},
    {InstrId::dsrlv, {BinaryOpType::Srl64, Rd, {{UnaryOpType::ToU64, UnaryOpType::Mask6}, {Rt, Rs}}, false, false}},
    {InstrId::srav, {BinaryOpType::Sra32, Rd, {{UnaryOpType::ToS64, UnaryOpType::Mask5}, {Rt, Rs}}, false, false}},
    {InstrId::dsrav, {BinaryOpType::Sra64, Rd, {{UnaryOpType::ToS64, UnaryOpType::Mask6}, {Rt, Rs}}, false, false}},
    {InstrId::sll, {BinaryOpType::Sll32, Rd, {{Op, Op}, {Rt, Sa}}, false, false}},
    {InstrId::dsll, {BinaryOpType::Sll64, Rd, {{Op, Op}, {Rt, Sa}}, false, false}},
    {InstrId::dsll32, {BinaryOpType::Sll64, Rd, {{Op, Op}, {Rt, Sa32}}, false, false}},
    {InstrId::srl, {BinaryOpType::Srl32, Rd, {{UnaryOpType::ToU32, Op}, {Rt, Sa}}, false, false}},
    {InstrId::dsrl, {BinaryOpType::Srl64, Rd, {{UnaryOpType::ToU64, Op}, {Rt, Sa}}, false, false}},
    {InstrId::dsrl32, {BinaryOpType::Srl64, Rd, {{UnaryOpType::ToU64, Op}, {Rt, Sa32}}, false, false}},
    {InstrId::sra, {BinaryOpType::Sra32, Rd, {{UnaryOpType::ToS64, Op}, {Rt, Sa}}, false, false}},
    {InstrId::dsra, {BinaryOpType::Sra64, Rd, {{UnaryOpType::ToS64, Op}, {Rt, Sa}}, false, false}},
    {InstrId::dsra32, {BinaryOpType::Sra64, Rd, {{UnaryOpType::ToS64, Op}, {Rt, Sa32}}, false, false}},
    {InstrId::slt, {BinaryOpType::Less, Rd, {{UnaryOpType::ToS64, UnaryOpType::ToS64}, {Rs, Rt}}, false, false}},
    {InstrId::sltu, {BinaryOpType::Less, Rd, {{UnaryOpType::ToU64, UnaryOpType::ToU64}, {Rs, Rt}}, false, false}},
    {InstrId::slti, {BinaryOpType::Less, Rt, {{UnaryOpType::ToS64, Op}, {Rs, ImmS16}}, false, false}},
    {InstrId::sltiu, {BinaryOpType::Less, Rt, {{UnaryOpType::ToU64, Op}, {Rs, ImmS16}}, false, false}},
    {InstrId::add_s, {BinaryOpType::AddFloat, Fd, {{Op, Op}, {Fs, Ft}}, true, true}},
    {InstrId::sub_s, {BinaryOpType::SubFloat, Fd, {{Op, Op}, {Fs, Ft}}, true, true}},
    {InstrId::mul_s, {BinaryOpType::MulFloat, Fd, {{Op, Op}, {Fs, Ft}}, true, true}},
    {InstrId::div_s, {BinaryOpType::DivFloat, Fd, {{Op, Op}, {Fs, Ft}}, true, true}},
    {InstrId::add_d, {BinaryOpType::AddDouble, FdDouble, {{Op, Op}, {FsDouble, FtDouble}}, true, true}},
    {InstrId::sub_d, {BinaryOpType::SubDouble, FdDouble, {{Op, Op}, {FsDouble, FtDouble}}, true, true}},
    {InstrId::mul_d, {BinaryOpType::MulDouble, FdDouble, {{Op, Op}, {FsDouble, FtDouble}}, true, true}},
    {InstrId::div_d, {BinaryOpType::DivDouble, FdDouble, {{Op, Op}, {FsDouble, FtDouble}}, true, true}},
    {InstrId::c_f_s, {BinaryOpType::False, Cop1cs, {{Op, Op}, {Fs, Ft}}, true, false}},
    {InstrId::c_sf_s, {BinaryOpType::False, Cop1cs, {{Op, Op}, {Fs, Ft}}, true, false}},
    {InstrId::c_un_s, {BinaryOpType::False, Cop1cs, {{Op, Op}, {Fs, Ft}}, true, false}},
    {InstrId::c_ngle_s, {BinaryOpType::False, Cop1cs, {{Op, Op}, {Fs, Ft}}, true, false}},
    {InstrId::c_eq_s, {BinaryOpType::EqualFloat, Cop1cs, {{Op, Op}, {Fs, Ft}}, true, false}},
    {InstrId::c_seq_s, {BinaryOpType::EqualFloat, Cop1cs, {{Op, Op}, {Fs, Ft}}, true, false}},
    {InstrId::c_ueq_s, {BinaryOpType::EqualFloat, Cop1cs, {{Op, Op}, {Fs, Ft}}, true, false}},
    {InstrId::c_ngl_s, {BinaryOpType::EqualFloat, Cop1cs, {{Op, Op}, {Fs, Ft}}, true, false}},
    {InstrId::c_olt_s, {BinaryOpType::LessFloat, Cop1cs, {{Op, Op}, {Fs, Ft}}, true, false}},
    {InstrId::c_lt_s, {BinaryOpType::LessFloat, Cop1cs, {{Op, Op}, {Fs, Ft}}, true, false}},
    {InstrId::c_ult_s, {BinaryOpType::LessFloat, Cop1cs, {{Op, Op}, {Fs, Ft}}, true, false}},
    {InstrId::c_nge_s, {BinaryOpType::LessFloat, Cop1cs, {{Op, Op}, {Fs, Ft}}, true, false}},
    {InstrId::c_ole_s, {BinaryOpType::LessEqFloat, Cop1cs, {{Op, Op}, {Fs, Ft}}, true, false}},
    {InstrId::c_le_s, {BinaryOpType::LessEqFloat, Cop1cs, {{Op, Op}, {Fs, Ft}}, true, false}},
    {InstrId::c_ule_s, {BinaryOpType::LessEqFloat, Cop1cs, {{Op, Op}, {Fs, Ft}}, true, false}},
    {InstrId::c_ngt_s, {BinaryOpType::LessEqFloat, Cop1cs, {{Op, Op}, {Fs, Ft}}, true, false}},
    {InstrId::c_f_d, {BinaryOpType::False, Cop1cs, {{Op, Op}, {FsDouble, FtDouble}}, true, false}},
    {InstrId::c_sf_d, {BinaryOpType::False, Cop1cs, {{Op, Op}, {FsDouble, FtDouble}}, true, false}},
    {InstrId::c_un_d, {BinaryOpType::False, Cop1cs, {{Op, Op}, {FsDouble, FtDouble}}, true, false}},
    {InstrId::c_ngle_d, {BinaryOpType::False, Cop1cs, {{Op, Op}, {FsDouble, FtDouble}}, true, false}},
    {InstrId::c_eq_d, {BinaryOpType::EqualDouble, Cop1cs, {{Op, Op}, {FsDouble, FtDouble}}, true, false}},
    {InstrId::c_seq_d, {BinaryOpType::EqualDouble, Cop1cs, {{Op, Op}, {FsDouble, FtDouble}}, true, false}},
    {InstrId::c_ueq_d, {BinaryOpType::EqualDouble, Cop1cs, {{Op, Op}, {FsDouble, FtDouble}}, true, false}},
    {InstrId::c_ngl_d, {BinaryOpType::EqualDouble, Cop1cs, {{Op, Op}, {FsDouble, FtDouble}}, true, false}},
    {InstrId::c_olt_d, {BinaryOpType::LessDouble, Cop1cs, {{Op, Op}, {FsDouble, FtDouble}}, true, false}},
    {InstrId::c_lt_d, {BinaryOpType::LessDouble, Cop1cs, {{Op, Op}, {FsDouble, FtDouble}}, true, false}},
    {InstrId::c_ult_d, {BinaryOpType::LessDouble, Cop1cs, {{Op, Op}, {FsDouble, FtDouble}}, true, false}},
    {InstrId::c_nge_d, {BinaryOpType::LessDouble, Cop1cs, {{Op, Op}, {FsDouble, FtDouble}}, true, false}},
    {InstrId::c_ole_d, {BinaryOpType::LessEqDouble, Cop1cs, {{Op, Op}, {FsDouble, FtDouble}}, true, false}},
    {InstrId::c_le_d, {BinaryOpType::LessEqDouble, Cop1cs, {{Op, Op}, {FsDouble, FtDouble}}, true, false}},
    {InstrId::c_ule_d, {BinaryOpType::LessEqDouble, Cop1cs, {{Op, Op}, {FsDouble, FtDouble}}, true, false}},
    {InstrId::c_ngt_d, {BinaryOpType::LessEqDouble, Cop1cs, {{Op, Op}, {FsDouble, FtDouble}}, true, false}},
    {InstrId::ld, {BinaryOpType::LD, Rt, {{Op, Op}, {Rs, ImmS16}}, false, false}},
    {InstrId::lw, {BinaryOpType::LW, Rt, {{Op, Op}, {Rs, ImmS16}}, false, false}},
    {InstrId::lwu, {BinaryOpType::LWU, Rt, {{Op, Op}, {Rs, ImmS16}}, false, false}},
    {InstrId::lh, {BinaryOpType::LH, Rt, {{Op, Op}, {Rs, ImmS16}}, false, false}},
    {InstrId::lhu, {BinaryOpType::LHU, Rt, {{Op, Op}, {Rs, ImmS16}}, false, false}},
    {InstrId::lb, {BinaryOpType::LB, Rt, {{Op, Op}, {Rs, ImmS16}}, false, false}},
    {InstrId::lbu, {BinaryOpType::LBU, Rt, {{Op, Op}, {Rs, ImmS16}}, false, false}},
    {InstrId::ldl, {BinaryOpType::LDL, Rt, {{Op, Op}, {Rs, ImmS16}}, false, false}},
    {InstrId::ldr, {BinaryOpType::LDR, Rt, {{Op, Op}, {Rs, ImmS16}}, false, false}},
    {InstrId::lwl, {BinaryOpType::LWL, Rt, {{Op, Op}, {Rs, ImmS16}}, false, false}},
    {InstrId::lwr, {BinaryOpType::LWR, Rt, {{Op, Op}, {Rs, ImmS16}}, false, false}},
    {InstrId::lwc1, {BinaryOpType::LW, FtWord, {{Op, Op}, {Rs, ImmS16}}, false, false}},
    {InstrId::ldc1, {BinaryOpType::LD, FtDoubleword, {{Op, Op}, {Rs, ImmS16}}, true, false}},
};

// A row reads as comparison, conversions, inputs, then a flag for the forms that link and one for
// the likely forms, whose delay slot runs only if the branch is taken. Tests against zero need
// ToS64: a register with all bits set must count as -1 for bltz to be taken. Equality needs no
// conversion. The bc1 rows test Cop1cs, which the float compares above write, so bc1f branches
// when it equals zero. There is no row for b, beqz, bnez or bal; use_translation_settings leaves
// the last three unproduced, but beq and bgez on register zero still become b.
const std::unordered_map<InstrId, ConditionalBranchOp, InstrIdHash> conditional_branch_ops = {
    {InstrId::beq, {BinaryOpType::Equal, {{Op, Op}, {Rs, Rt}}, false, false}},
    {InstrId::beql, {BinaryOpType::Equal, {{Op, Op}, {Rs, Rt}}, false, true}},
    {InstrId::bne, {BinaryOpType::NotEqual, {{Op, Op}, {Rs, Rt}}, false, false}},
    {InstrId::bnel, {BinaryOpType::NotEqual, {{Op, Op}, {Rs, Rt}}, false, true}},
    {InstrId::bgez, {BinaryOpType::GreaterEq, {{UnaryOpType::ToS64, Op}, {Rs, Zero}}, false, false}},
    {InstrId::bgezl, {BinaryOpType::GreaterEq, {{UnaryOpType::ToS64, Op}, {Rs, Zero}}, false, true}},
    {InstrId::bgtz, {BinaryOpType::Greater, {{UnaryOpType::ToS64, Op}, {Rs, Zero}}, false, false}},
    {InstrId::bgtzl, {BinaryOpType::Greater, {{UnaryOpType::ToS64, Op}, {Rs, Zero}}, false, true}},
    {InstrId::blez, {BinaryOpType::LessEq, {{UnaryOpType::ToS64, Op}, {Rs, Zero}}, false, false}},
    {InstrId::blezl, {BinaryOpType::LessEq, {{UnaryOpType::ToS64, Op}, {Rs, Zero}}, false, true}},
    {InstrId::bltz, {BinaryOpType::Less, {{UnaryOpType::ToS64, Op}, {Rs, Zero}}, false, false}},
    {InstrId::bltzl, {BinaryOpType::Less, {{UnaryOpType::ToS64, Op}, {Rs, Zero}}, false, true}},
    {InstrId::bgezal, {BinaryOpType::GreaterEq, {{UnaryOpType::ToS64, Op}, {Rs, Zero}}, true, false}},
    {InstrId::bgezall, {BinaryOpType::GreaterEq, {{UnaryOpType::ToS64, Op}, {Rs, Zero}}, true, true}},
    {InstrId::bltzal, {BinaryOpType::Less, {{UnaryOpType::ToS64, Op}, {Rs, Zero}}, true, false}},
    {InstrId::bltzall, {BinaryOpType::Less, {{UnaryOpType::ToS64, Op}, {Rs, Zero}}, true, true}},
    {InstrId::bc1f, {BinaryOpType::Equal, {{Op, Op}, {Cop1cs, Zero}}, false, false}},
    {InstrId::bc1fl, {BinaryOpType::Equal, {{Op, Op}, {Cop1cs, Zero}}, false, true}},
    {InstrId::bc1t, {BinaryOpType::NotEqual, {{Op, Op}, {Cop1cs, Zero}}, false, false}},
    {InstrId::bc1tl, {BinaryOpType::NotEqual, {{Op, Op}, {Cop1cs, Zero}}, false, true}},
};

// A row holds only the operation and the operand whose value is stored. The address is not listed,
// unlike in the load rows, which name Rs and ImmS16 as inputs, so a consumer has to form it from
// the instruction itself. Float stores have operation types of their own, whereas lwc1 and ldc1
// share LW and LD with the integer loads and differ by their output operand.
const std::unordered_map<InstrId, StoreOp, InstrIdHash> store_ops = {
    {InstrId::sd, {StoreOpType::SD, Rt}},
    {InstrId::sdl, {StoreOpType::SDL, Rt}},
    {InstrId::sdr, {StoreOpType::SDR, Rt}},
    {InstrId::sw, {StoreOpType::SW, Rt}},
    {InstrId::swl, {StoreOpType::SWL, Rt}},
    {InstrId::swr, {StoreOpType::SWR, Rt}},
    {InstrId::sh, {StoreOpType::SH, Rt}},
    {InstrId::sb, {StoreOpType::SB, Rt}},
    {InstrId::sdc1, {StoreOpType::SDC1, FtDoubleword}},
    {InstrId::swc1, {StoreOpType::SWC1, FtWord}},
};

namespace {

// Every table's entry by id, built on first use (after static initialisation).
class OperationIndex {
public:
    // Each call fills one pointer member of the entries, so the order of the four does not matter.
    // A new table needs its own member in Operations and a call here, or lookups will never see
    // its rows.
    OperationIndex() {
        add(unary_ops, &Operations::unary);
        add(binary_ops, &Operations::binary);
        add(conditional_branch_ops, &Operations::conditional_branch);
        add(store_ops, &Operations::store);
    }
    // Hands out the bare array, without the fallback that find has: the caller must keep the id
    // below InstrId::count itself.
    const Operations* table() const { return entries_.data(); }
    // Works for any id value: one at or beyond InstrId::count gets the shared empty entry instead
    // of reading past the array. An id in range that has no row, such as nop, gets its own entry
    // with the four pointers null.
    const Operations& find(InstrId id) const {
        const size_t index = static_cast<size_t>(id);
        return index < entries_.size() ? entries_[index] : none_;
    }

private:
    // The operation type is deduced from both arguments, so pairing a table with the member of
    // another kind does not compile. Inside this template, Op is that type and hides the constant
    // of the same name used in the rows.
    template <typename Op>
    void add(const std::unordered_map<InstrId, Op, InstrIdHash>& table, const Op* Operations::*member) {
        // The binding has to be a reference: op then names the value inside the map, and its
        // address stays good because the maps are const and live as long as the program. With a
        // copy per iteration, the stored pointers would dangle.
        for (const auto& [id, op] : table)
            if (static_cast<size_t>(id) < entries_.size()) entries_[static_cast<size_t>(id)].*member = &op;
    }
    // One entry for each id, with all pointers null until add sets them. An id has a row in at
    // most one of the four tables, so at most one of its four pointers is set: lw has only binary,
    // sw only store.
    std::array<Operations, static_cast<size_t>(InstrId::count)> entries_{};
    // The sole instance has static storage, which is zeroed before the constructor runs, so these
    // pointers start out null. Nothing writes to this entry later.
    Operations none_;
};

// The single way to the index, shared by all the lookups below.
const OperationIndex& operation_index() {
    // A local static is built when control first gets here, and the language makes concurrent
    // first calls wait for that one construction. The pointers are collected just this once, so a
    // first call made before the maps are constructed, as from a static initialiser in another
    // source file, must not happen.
    static const OperationIndex index;
    return index;
}

}  // namespace

// Gives all four pointers with one lookup, for callers that do not know the kind of instruction
// beforehand. The reference stays valid for the rest of the program.
const Operations& find_operations(InstrId id) { return operation_index().find(id); }
// For callers that look up many instructions: they fetch the pointer once and index it by the id's
// numeric value.
const Operations* operations_by_id() { return operation_index().table(); }
// Null means that the id has no row of this kind, so callers must test the result: lui gives a row
// here, addu gives null. The same holds for the three lookups that follow.
const UnaryOp* find_unary_op(InstrId id) { return find_operations(id).unary; }
const BinaryOp* find_binary_op(InstrId id) { return find_operations(id).binary; }
const ConditionalBranchOp* find_conditional_branch_op(InstrId id) { return find_operations(id).conditional_branch; }
const StoreOp* find_store_op(InstrId id) { return find_operations(id).store; }

}  // namespace N64Zirera
