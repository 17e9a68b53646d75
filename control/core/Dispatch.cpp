/*
 * Checks a call's arguments against the method's table entry: first the count, then each described
 * type, stopping at the first mismatch. It sees only shapes, so one check serves every text type a
 * face uses.
 */
#include "control/core/Dispatch.h"

namespace vexa {
namespace {

bool Accepts(const ParamInfo& param, const ArgumentShape& arg) {
    if (param.optional && (arg.type == VarType::Empty || arg.nullReference)) return true;
    if (arg.type == param.type) return true;
    // An int32 fits a double exactly; the reverse could lose digits and is refused.
    return param.type == VarType::Double && arg.type == VarType::Int32;
}

}  // namespace

InvokeStatus CheckArgumentShapes(const MethodInfo& method, size_t given, std::span<const ArgumentShape> shapes,
                                 std::string* message) {
    // One past the last parameter that is not optional: 2 for AddWaypoint, 0 for GetNextWaypoint,
    // whose two are both optional.
    int32_t required = 0;
    for (int32_t i = 0; i < method.paramCount; ++i)
        if (!method.params[static_cast<size_t>(i)].optional) required = i + 1;
    const std::string name(method.name);
    if (given < static_cast<size_t>(required) || given > static_cast<size_t>(method.paramCount)) {
        if (message) {
            *message = required == method.paramCount
                           ? name + " takes " + std::to_string(method.paramCount) + " argument(s), " +
                                 std::to_string(given) + " given"
                           : name + " takes " + std::to_string(required) + " to " +
                                 std::to_string(method.paramCount) + " argument(s), " + std::to_string(given) +
                                 " given";
        }
        return InvokeStatus::WrongArgumentCount;
    }
    // The shapes describe at most `given` arguments, so the count check above keeps the index
    // within the method's parameters.
    for (size_t i = 0; i < shapes.size(); ++i) {
        const ParamInfo& param = method.params[i];
        if (!Accepts(param, shapes[i])) {
            if (message) {
                *message = name + ": argument " + std::to_string(i + 1) + " (" + std::string(param.name) +
                           ") must be " + std::string(VarTypeName(param.type)) + ", not " +
                           std::string(VarTypeName(shapes[i].type));
            }
            return InvokeStatus::WrongArgumentType;
        }
    }
    return InvokeStatus::Ok;
}

}  // namespace vexa
