/*
 * Plain value types that are compared member by member. A change is made by building a new
 * AuthState with copyWith and assigning it over the old one, so status and error switch together.
 */
#pragma once

#include "services/RequestStatus.h"

#include <QString>

#include <optional>

namespace app {

// The state of the sign-in flow, replaced whole on every change; only the
// sign-in part ever changes.
struct AuthState {
  struct SignInState {
    RequestStatus status = RequestStatus::idle;
    std::optional<QString> error;  // only with status failed
    friend bool operator==(const SignInState&, const SignInState&) = default;
  };
  struct SignUpState {
    RequestStatus status = RequestStatus::idle;
    friend bool operator==(const SignUpState&, const SignUpState&) = default;
  };
  // Without fields, two of these are equal at all times, so this part can't make two AuthState
  // values differ.
  struct ForgotPasswordState {
    friend bool operator==(const ForgotPasswordState&, const ForgotPasswordState&) = default;
  };
  struct ResetPasswordState {
    friend bool operator==(const ResetPasswordState&, const ResetPasswordState&) = default;
  };
  struct DeleteAccountState {
    friend bool operator==(const DeleteAccountState&, const DeleteAccountState&) = default;
  };

  SignInState signIn;
  SignUpState signUp;
  ForgotPasswordState forgotPassword;
  ResetPasswordState resetPassword;
  DeleteAccountState deleteAccount;

  // Leaves this object untouched, so the result must be assigned. Passing {failed, "x"} to a
  // pending state gives failed with "x" and the same signUp.
  AuthState copyWith(SignInState newSignIn) const {
    AuthState next = *this;
    next.signIn = std::move(newSignIn);
    return next;
  }
  friend bool operator==(const AuthState&, const AuthState&) = default;
};

}  // namespace app
