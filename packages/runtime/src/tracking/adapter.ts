// The one interface through which the player reports to a learning system.
// Every member is synchronous; any of them may throw and the controller copes.

export type CompletionStatus = 'completed' | 'incomplete' | 'unknown';
export type SuccessStatus = 'passed' | 'failed' | 'unknown';

export interface TrackingLimits {
  suspendDataChars: number;
  locationChars: number;
}

export interface InitializationError {
  code: string;
  message: string;
}

export interface TrackingAdapter {
  readonly limits: TrackingLimits;
  initialize(): boolean;
  getInitializationError?(): InitializationError;
  getLocation(): string;
  setLocation(slideId: string): void;
  getSuspendData(): string;
  setSuspendData(data: string): void;
  getCompletion(): CompletionStatus;
  setCompletion(status: 'completed' | 'incomplete'): void;
  setSuccess(status: SuccessStatus): void;
  setScore(raw: number, min: number, max: number): void;
  commit(): void;
  terminate(): void;
  /**
   * Optional: told once after a successful initialize whether the course resumes a saved
   * session; an adapter then leaves its session open for resuming only when it does.
   */
  setResumable?(resumes: boolean): void;
  /**
   * Optional: writes what the session would end with now (its exit and the session time so
   * far) and commits, leaving the session open. Learning systems that answer synchronously
   * cannot be reached while a page is being closed, so this runs with every commit.
   */
  checkpoint?(): void;
}

/** Offline stand-in: accepts everything, remembers nothing. */
export class NullTrackingAdapter implements TrackingAdapter {
  readonly limits: TrackingLimits = { suspendDataChars: 4096, locationChars: 255 };
  initialize(): boolean {
    return true;
  }
  getInitializationError(): InitializationError {
    return { code: 'unknown', message: 'LMS initialization failed' };
  }
  getLocation(): string {
    return '';
  }
  setLocation(): void {}
  getSuspendData(): string {
    return '';
  }
  setSuspendData(): void {}
  getCompletion(): CompletionStatus {
    return 'unknown';
  }
  setCompletion(): void {}
  setSuccess(): void {}
  setScore(): void {}
  commit(): void {}
  terminate(): void {}
}
