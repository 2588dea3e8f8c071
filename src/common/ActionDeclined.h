#pragma once

#include <exception>

// The operator answered "Нет" to a question an action asked: the action stops where it is and
// everything stays as it was on the screen. Nothing more is shown, since the operator has just answered.
class ActionDeclined : public std::exception {
public:
    const char* what() const noexcept override { return "the operator declined"; }
};
