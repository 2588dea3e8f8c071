#pragma once

#include "common/OperatorError.h"

// The one error type of the data layer: its message is what the operator reads.
class DbError : public OperatorError {
public:
    using OperatorError::OperatorError;
};
