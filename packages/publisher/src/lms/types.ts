/** The tracking contract as the package adapters implement it; they never throw. */
export interface LmsAdapter {
  readonly limits: { suspendDataChars: number; locationChars: number };
  getInitializationError(): { code: string; message: string };
  initialize(): boolean;
  getLocation(): string;
  setLocation(value: string): void;
  getSuspendData(): string;
  setSuspendData(value: string): void;
  getCompletion(): 'completed' | 'incomplete' | 'unknown';
  setCompletion(status: 'completed' | 'incomplete'): void;
  setSuccess(status: 'passed' | 'failed' | 'unknown'): void;
  setScore(raw: number, min: number, max: number): void;
  commit(): void;
  terminate(): void;
  /** Whether the course resumes a saved session; only then does the session end suspended. */
  setResumable(resumes: boolean): void;
  /** Writes the exit and the session time so far and commits; the session stays open. */
  checkpoint(): void;
}
