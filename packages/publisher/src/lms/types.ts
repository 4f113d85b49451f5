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
}
