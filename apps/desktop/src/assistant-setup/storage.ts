// The two remembered answers of the assistant set-up. Storage never fails outward: a read error
// counts as unset and a write error is ignored.
import { ONBOARDING_KEY, PROJECTS_FOLDER_KEY } from './constants';

function read(key: string): string | null {
  try {
    return globalThis.localStorage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function write(key: string, value: string): void {
  try {
    globalThis.localStorage?.setItem(key, value);
  } catch {
    // A full or refused storage only means the answer is asked again.
  }
}

export function rememberedProjectsFolder(): string | undefined {
  const v = read(PROJECTS_FOLDER_KEY);
  return v && v.trim() !== '' ? v : undefined;
}

/** Remembers a typed folder, trimmed; blank text is not remembered. */
export function rememberProjectsFolder(folder: string): void {
  const t = folder.trim();
  if (t !== '') write(PROJECTS_FOLDER_KEY, t);
}

export type OnboardingAnswer = 'not-now' | 'created';

export function onboardingAnswer(): OnboardingAnswer | undefined {
  const v = read(ONBOARDING_KEY);
  return v === 'not-now' || v === 'created' ? v : undefined;
}

export function storeOnboardingAnswer(answer: OnboardingAnswer): void {
  write(ONBOARDING_KEY, answer);
}
