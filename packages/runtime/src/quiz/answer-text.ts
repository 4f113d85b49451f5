// The correct answer of a question as one line of text, for the review summary.
import type { QuestionDoc } from '../doc';
import type { ProfileResolver } from '../profiles/profiles';

const plain = (t: unknown): string | null => {
  const s = typeof t === 'string' ? t : typeof (t as any)?.plain === 'string' ? (t as any).plain : null;
  return s !== null && s.trim() !== '' ? s : null;
};
const textOfItem = (list: any[] | undefined, id: unknown): string | null =>
  plain((list ?? []).find((x) => x?.id === id)?.content);

/** Every text present, else nothing: a key naming a missing item has no answer line. */
const all = (texts: Array<string | null>): string[] | null =>
  texts.length && texts.every((t): t is string => t !== null) ? (texts as string[]) : null;

const pairs = (rows: any[] | undefined, left: string, right: string, leftList: any[], rightList: any[]) =>
  all(
    (rows ?? []).map((r) => {
      const l = textOfItem(leftList, r?.[left]);
      const rt = textOfItem(rightList, r?.[right]);
      return l !== null && rt !== null ? `${l} → ${rt}` : null;
    }),
  );

const num = (n: unknown) => (typeof n === 'number' && Number.isFinite(n) ? String(n) : null);

export function correctAnswerText(q: QuestionDoc, resolver: ProfileResolver): string | null {
  if ((q.answerKeyStatus ?? 'declared') === 'unresolved' || q.scoring?.mode === 'survey') return null;
  switch (q.type) {
    case 'multiple_choice':
      return textOfItem(q.choices, q.correctChoiceId);
    case 'multiple_response':
      return all((q.correctChoiceIds ?? []).map((id: string) => textOfItem(q.choices, id)))?.join('; ') ?? null;
    case 'sequence':
      return all((q.correctOrder ?? []).map((id: string) => textOfItem(q.items, id)))?.join('; ') ?? null;
    case 'word_bank':
      return all((q.correctTokens ?? []).map((r: any) => textOfItem(q.tokens, r?.tokenId)))?.join('; ') ?? null;
    case 'true_false': {
      if (typeof q.correctValue !== 'boolean') return null;
      const own = plain(q.correctValue ? q.trueLabel : q.falseLabel);
      return (
        own ??
        String(
          resolver.resolve(q.correctValue ? 'question.trueFalse.trueLabel' : 'question.trueFalse.falseLabel').value,
        )
      );
    }
    case 'fill_in_blank':
      return (
        all((q.acceptedAnswers ?? []).map((a: any) => (typeof a?.text === 'string' ? a.text : null)))?.join('; ') ??
        null
      );
    case 'numeric': {
      const a = q.answer ?? {};
      if (a.equals !== undefined) return num(a.equals);
      const min = num(a.min);
      const max = num(a.max);
      return min !== null && max !== null ? `${min} – ${max}` : null;
    }
    case 'matching':
      return pairs(q.correctPairs, 'sourceId', 'targetId', q.sources, q.targets)?.join('; ') ?? null;
    case 'drag_and_drop':
      return pairs(q.correctPlacements, 'draggableId', 'dropTargetId', q.draggables, q.dropTargets)?.join('; ') ?? null;
    case 'categorize':
      return pairs(q.correctAssignments, 'itemId', 'categoryId', q.items, q.categories)?.join('; ') ?? null;
    case 'hotspot': {
      const regions: any[] = q.regions ?? [];
      const texts = (q.correctRegionIds ?? []).map((id: string) => {
        const r = regions.find((x) => x?.id === id);
        const pts = all(
          (r?.points ?? []).map((p: any) => (num(p?.x) !== null && num(p?.y) !== null ? `${p.x}, ${p.y}` : null)),
        );
        return pts ? pts.join(' / ') : null;
      });
      return all(texts)?.join('; ') ?? null;
    }
    default:
      return null;
  }
}
