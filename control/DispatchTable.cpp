/*
 * Checks the arguments of an automation call against the method's table entry: first their count,
 * then each type from left to right, stopping at the first mismatch. The status gives the kind of
 * failure; the message is worded only if the caller passed a place for it.
 */
#include "control/DispatchTable.h"

namespace vexa {
namespace {

QString Name(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

bool Accepts(const ParamInfo& param, const Variant& arg) {
    if (param.optional && (arg.IsEmpty() || (arg.Type() == VarType::DoubleRef && !arg.DoubleRef())))
        return true;
    if (arg.Type() == param.type) return true;
    // The one conversion between types: a whole number serves where a double is wanted, but a
    // double does not serve for an Int32.
    return param.type == VarType::Double && arg.Type() == VarType::Int32;
}

}  // namespace

InvokeStatus CheckArguments(const MethodInfo& method, std::span<const Variant> args,
                            QString* message) {
    int32_t required = 0;
    // The last parameter that is not optional sets the minimum, so an optional one before it must
    // still be given, if only as an empty variant: required, optional, required makes the minimum
    // 3.
    for (int32_t i = 0; i < method.paramCount; ++i)
        if (!method.params[static_cast<size_t>(i)].optional) required = i + 1;
    const auto given = static_cast<int64_t>(args.size());
    if (given < required || given > method.paramCount) {
        if (message) {
            *message = required == method.paramCount
                           ? QStringLiteral("%1 takes %2 argument(s), %3 given")
                                 .arg(Name(method.name)).arg(method.paramCount).arg(given)
                           : QStringLiteral("%1 takes %2 to %3 argument(s), %4 given")
                                 .arg(Name(method.name)).arg(required).arg(method.paramCount)
                                 .arg(given);
        }
        return InvokeStatus::WrongArgumentCount;
    }
    // The count check keeps i within the method's parameters. Those left off at the end are
    // optional and need no check.
    for (size_t i = 0; i < args.size(); ++i) {
        const ParamInfo& param = method.params[i];
        if (!Accepts(param, args[i])) {
            if (message) {
                *message = QStringLiteral("%1: argument %2 (%3) must be %4, not %5")
                               .arg(Name(method.name)).arg(i + 1).arg(Name(param.name))
                               .arg(Name(VarTypeName(param.type)))
                               .arg(Name(VarTypeName(args[i].Type())));
            }
            return InvokeStatus::WrongArgumentType;
        }
    }
    return InvokeStatus::Ok;
}

}  // namespace vexa
