import { ApiError } from '../service/api-error.ts';

/** The text the sign-in view shows for a failed sign-in. */
export function signInErrorText(failure: unknown): string {
  if (failure instanceof ApiError) {
    return failure.status === 400 || failure.status === 401
      ? 'Incorrect email or password.'
      : failure.message;
  }
  if (failure instanceof Error) return failure.message;
  return 'Sign-in failed.';
}
