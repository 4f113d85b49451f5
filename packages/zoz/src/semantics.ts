// Checks the schema cannot express: ids, references, placement, bounds between fields,
// operand types and required omissions. Runs on schema-valid documents only; the
// phases run in a fixed order and never stop at the first problem.
import type { ValidationIssue } from './validation-types';
import { CheckState } from './semantics/state';
import { registerIds } from './semantics/ids';
import { checkSlidesBlocksObjects } from './semantics/objects';
import { checkOmissions } from './semantics/omissions';
import { checkQuestions, checkPoolsAndQuizzes } from './semantics/questions';
import { checkKeyReferences } from './semantics/references';
import { checkTexts, checkThemeColors } from './semantics/texts';
import { checkTrigger, checkActionGroups } from './semantics/triggers';

/** The semantic checks alone. Expects a schema-valid document; may throw on other input. */
export function checkSemantics(doc: unknown): ValidationIssue[] {
  // The phases run in this order: later ones read what earlier ones collected.
  const cs = new CheckState(doc);
  registerIds(cs);
  checkKeyReferences(cs);
  checkSlidesBlocksObjects(cs);
  for (const t of cs.triggers) checkTrigger(cs, t);
  checkActionGroups(cs);
  checkQuestions(cs);
  checkPoolsAndQuizzes(cs);
  checkTexts(cs);
  checkThemeColors(cs);
  checkOmissions(cs);
  return cs.issues;
}
