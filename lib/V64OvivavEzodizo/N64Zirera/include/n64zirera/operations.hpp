// Operation records: arithmetic, load, branch and store instructions described as data for the generator.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>

#include "n64zirera/mips.hpp"

namespace N64Zirera {

enum class Operand : uint32_t {
    Rd, Rs, Rt,
    Fd, Fs, Ft,
    FdDouble, FsDouble, FtDouble,
    FdWord, FsWord, FtWord,
    FdWordHigh, FsWordHigh, FtWordHigh,
    FdDoubleword, FsDoubleword, FtDoubleword,
    ImmU16, ImmS16,
    Sa, Sa32,
    Cop1cs,
    Hi, Lo,
    Zero,
};

enum class UnaryOpType : uint32_t {
    Operand, ToS32, ToU32, ToS64, ToU64, LoadUpper, Mask5, Mask6, ToInt32,
    NegateFloat, NegateDouble, AbsFloat, AbsDouble, SqrtFloat, SqrtDouble,
    ConvertSFromW, ConvertWFromS, ConvertDFromW, ConvertWFromD, ConvertDFromS, ConvertSFromD,
    ConvertDFromL, ConvertLFromD, ConvertSFromL, ConvertLFromS,
    TruncateWFromS, TruncateWFromD, TruncateLFromS, TruncateLFromD,
    RoundWFromS, RoundWFromD, RoundLFromS, RoundLFromD,
    CeilWFromS, CeilWFromD, CeilLFromS, CeilLFromD,
    FloorWFromS, FloorWFromD, FloorLFromS, FloorLFromD,
};

enum class BinaryOpType : uint32_t {
    Add32, Sub32, Add64, Sub64,
    AddFloat, AddDouble, SubFloat, SubDouble, MulFloat, MulDouble, DivFloat, DivDouble,
    And64, Or64, Nor64, Xor64,
    Sll32, Sll64, Srl32, Srl64, Sra32, Sra64,
    Equal, NotEqual, Less, LessEq, Greater, GreaterEq,
    EqualFloat, LessFloat, LessEqFloat, EqualDouble, LessDouble, LessEqDouble,
    LD, LW, LWU, LH, LHU, LB, LBU,
    LDL, LDR, LWL, LWR,
    Unused45,  // no table uses it
    False,
};

enum class StoreOpType : uint32_t { SD, SDL, SDR, SW, SWL, SWR, SH, SB, SDC1, SWC1 };

struct UnaryOp {
    UnaryOpType operation;
    Operand output;
    Operand input;
    bool check_fr = false;
    bool check_nan = false;
};

struct BinaryOperands {
    std::array<UnaryOpType, 2> operand_operations;
    std::array<Operand, 2> operands;
};

struct BinaryOp {
    BinaryOpType type;
    Operand output;
    BinaryOperands operands;
    bool check_fr = false;
    bool check_nan = false;
};

struct ConditionalBranchOp {
    BinaryOpType comparison;
    BinaryOperands operands;
    bool link = false;
    bool likely = false;
};

struct StoreOp {
    StoreOpType type;
    Operand value_input;
};

struct InstrIdHash {
    size_t operator()(mips::InstrId id) const noexcept { return static_cast<size_t>(id); }
};

// Built during static initialisation, read-only afterwards.
extern const std::unordered_map<mips::InstrId, UnaryOp, InstrIdHash> unary_ops;
extern const std::unordered_map<mips::InstrId, BinaryOp, InstrIdHash> binary_ops;
extern const std::unordered_map<mips::InstrId, ConditionalBranchOp, InstrIdHash> conditional_branch_ops;
extern const std::unordered_map<mips::InstrId, StoreOp, InstrIdHash> store_ops;

// The same tables indexed by id, for the translation of every instruction; null where a table
// has no entry for the id.
const UnaryOp* find_unary_op(mips::InstrId id);
const BinaryOp* find_binary_op(mips::InstrId id);
const ConditionalBranchOp* find_conditional_branch_op(mips::InstrId id);
const StoreOp* find_store_op(mips::InstrId id);
// Every table's entry for an id at once.
struct Operations {
    const BinaryOp* binary = nullptr;
    const UnaryOp* unary = nullptr;
    const ConditionalBranchOp* conditional_branch = nullptr;
    const StoreOp* store = nullptr;
};
const Operations& find_operations(mips::InstrId id);
// All of them as one array indexed by id (every id below InstrId::count), for a caller that
// looks up every instruction.
const Operations* operations_by_id();

}  // namespace N64Zirera
