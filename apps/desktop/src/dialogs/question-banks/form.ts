// The question banks dialog's form rules: proposed titles, filling from a bank and the payloads
// the dialog emits.

export interface Bank {
  id: string;
  title?: string;
  questionIds: string[];
  drawCount?: number;
  randomize?: boolean;
}

export interface BankForm {
  title: string;
  drawCount: string;
  randomize: boolean;
  slideTitle: string;
  slideDrawCount: string;
  quizId: string | undefined;
}

export const proposedTitle = (bankCount: number) => `Question Bank ${bankCount + 1}`;

/** The title proposed after creating a bank, while the list does not show it yet. */
export const titleAfterCreate = (bankCount: number) => `Question Bank ${bankCount + 2}`;

export function fillForm(bank: Bank, quizIds: readonly string[], chosenQuiz?: string): BankForm {
  const name = bank.title || bank.id;
  const slideDraw =
    bank.drawCount !== undefined
      ? String(bank.drawCount)
      : bank.questionIds.length > 0
        ? String(Math.min(3, bank.questionIds.length))
        : '';
  return {
    title: name,
    drawCount: bank.drawCount !== undefined ? String(bank.drawCount) : '',
    randomize: bank.randomize === true,
    slideTitle: `Random Draw: ${name}`,
    slideDrawCount: slideDraw,
    quizId: chosenQuiz ?? quizIds[0],
  };
}

/** A base-10 integer, or null when empty or not a number. */
export function parseDrawCount(text: string): number | null {
  const t = text.trim();
  if (!/^[+-]?\d+/.test(t)) return null;
  const n = Number.parseInt(t, 10);
  return Number.isFinite(n) ? n : null;
}

export function updatePayload(bank: Bank, form: BankForm) {
  return {
    poolId: bank.id,
    title: form.title.trim() || bank.title || bank.id,
    drawCount: parseDrawCount(form.drawCount),
    randomize: form.randomize ? (true as const) : null,
  };
}

export function drawSlidePayload(bank: Bank, form: BankForm) {
  const title = form.slideTitle.trim();
  const count = parseDrawCount(form.slideDrawCount);
  return {
    poolId: bank.id,
    ...(title !== '' ? { title } : {}),
    ...(count !== null ? { drawCount: count } : {}),
    ...(form.quizId ? { quizId: form.quizId } : {}),
  };
}

export const statusTexts = {
  created: (title: string) => `Created question bank "${title}".`,
  updated: (title: string) => `Updated question bank "${title}".`,
  moved: (questionId: string, target: string | null) =>
    target === null ? `Removed question ${questionId} from bank.` : `Moved question ${questionId} to bank ${target}.`,
  deleted: (poolId: string) => `Deleted question bank ${poolId}.`,
  inserted: (poolId: string) => `Inserted random-draw slide from bank ${poolId}.`,
};
