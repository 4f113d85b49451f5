// Project variables: the system list and rules, types and defaults.
import type { Variable } from '@dunmarrow/zoz';
import { ObjectType, PropertyId } from '@dunmarrow/cpt-engine';
import type { CptImporter } from './context.js';

export const SYSTEM_VARIABLES = new Set(
  'LMS.LearnerID LMS.LearnerName LMS.CourseName Project.ClosedCaptions Project.MuteAudio Project.ShowPlaybar Project.ShowTOC Project.AudioLevel Project.LockTOC Project.CurrentSlideNumber Project.CurrentSlideName Project.SlideCount Date.Today Date.DateMMDDYY Date.DateDDMMYY Date.Day Date.Hours Date.LocaleString Date.Minutes Date.Month Date.Time Date.Year Quiz.InScope Quiz.InReview Quiz.PercentageScore Quiz.AttemptCount Quiz.Pass Quiz.Score Quiz.PassPercentage Quiz.PassPoints Quiz.CorrectAnswerCount Quiz.MaxScore Quiz.QuestionCount Quiz.UnansweredQuestionCount Question.AnswerChoice Question.PreviousQuestionScore Question.MaxAttempts Question.NegativePoints Question.PointsAssigned'.split(
    ' ',
  ),
);
const SYSTEM_PREFIX = /^(LMS|Project|Date|Quiz|Question|CaptivateVersion|cpInfo|cpQuiz|cpCmnd)(?![A-Za-z0-9_])/;
/** System variables a course can show in text. */
export const RESOLVABLE_SYSTEM = new Set([
  'Project.CurrentSlideName',
  'Project.CurrentSlideNumber',
  'Project.SlideCount',
]);
const TYPES = ['boolean', 'number', 'text'] as const;
const SYSTEM_FLAG = 1033;

export function isSystemName(name: string): boolean {
  return SYSTEM_VARIABLES.has(name) || SYSTEM_PREFIX.test(name);
}

/** A stored value converted to a variable type, or undefined when it does not convert. */
export function convertValue(value: unknown, type: Variable['type']): string | number | boolean | undefined {
  const text =
    typeof value === 'string'
      ? value
      : typeof value === 'number' || typeof value === 'boolean'
        ? String(value)
        : undefined;
  if (text === undefined) return undefined;
  if (type === 'text') return text;
  if (type === 'number') {
    const t = text.trim();
    const n = Number(t);
    return t !== '' && Number.isFinite(n) ? n : undefined;
  }
  const lower = text.trim().toLowerCase();
  if (['1', 'true', 'yes'].includes(lower)) return true;
  if (['0', 'false', 'no'].includes(lower)) return false;
  return undefined;
}

export function readVariables(ctx: CptImporter): void {
  for (const record of ctx.db.objects) {
    if (record.type !== ObjectType.VARIABLE) continue;
    const name = ctx.name(record);
    if (!name) continue;
    const flag = ctx.number(record, SYSTEM_FLAG, 3);
    const system = isSystemName(name) || (flag !== undefined && flag !== 0);
    const typeCode = ctx.number(record, PropertyId.VAR_TYPE, 3);
    const type = typeCode !== undefined ? TYPES[typeCode] : undefined;
    if (!type) {
      if (!system) {
        ctx.issue('warn', 'variable.unknown-type', `Variable ${name} has an unrecognized type and was skipped.`, {
          record,
          slideId: null,
        });
        ctx.omit('unsupported', `Variable ${name} has an unrecognized type (${typeCode ?? 'none'}) and was skipped.`, {
          record,
          path: '/variables',
          aspect: 'variables',
        });
      }
      continue;
    }
    const stored = record.value(PropertyId.VAR_VALUE, 1);
    const converted = stored === null ? undefined : convertValue(stored, type);
    if (!system && converted === undefined) {
      ctx.issue('warn', 'variable.unknown-type', `Variable ${name} has an invalid default value and was skipped.`, {
        record,
        slideId: null,
      });
      ctx.omit('invalidSource', `Variable ${name} has an invalid default value for type ${type} and was skipped.`, {
        record,
        path: '/variables',
        aspect: 'variables',
      });
      continue;
    }
    if (ctx.variablesByName.has(name)) continue;
    const description = ctx.text(record, PropertyId.VAR_DESCRIPTION);
    const variable = {
      id: ctx.idOf(record),
      name,
      type,
      kind: system ? 'system' : 'user',
      ...(converted !== undefined ? { defaultValue: converted } : {}),
      ...(description ? { description } : {}),
      sourceRef: ctx.ref(record),
    } as Variable;
    ctx.variables.push(variable);
    ctx.variablesByRecord.set(record.id, variable);
    ctx.variablesByName.set(name, variable);
  }
}
