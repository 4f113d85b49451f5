// Texts and theme colours.
import { CHOICE_LISTS, type CheckState, type Json, has, isObj, list } from './state';
import { addText } from './ids';

export function checkTexts(cs: CheckState) {
  list(cs.doc.questions).forEach((q, i) => {
    const p = `/questions/${i}`;
    addText(cs, q.prompt, p, 'prompt');
    addText(cs, q.accessibleText, p, 'accessibleText');
    if (isObj(q.feedback))
      for (const k of Object.keys(q.feedback)) addText(cs, q.feedback[k]?.text, `${p}/feedback/${k}/text`);
    for (const key of CHOICE_LISTS) {
      list(q[key]).forEach((c, j) => {
        addText(cs, c.content, `${p}/${key}/${j}/content`);
        addText(cs, c.feedback?.text, `${p}/${key}/${j}/feedback/text`);
      });
    }
  });
  for (const { text, base, suffix } of cs.texts) {
    if (!Array.isArray(text.paragraphs)) continue;
    const path = suffix === undefined ? base : `${base}/${suffix}`;
    const lines = text.paragraphs.map((para: Json, i: number) => {
      cs.exists(cs.textStyles, 'text style', para.styleId, `${path}/paragraphs/${i}/styleId`);
      return list(para.runs)
        .map((r) => (has(r, 'variableId') ? `{{${r.variableId}}}` : String(r.text ?? '')))
        .join('');
    });
    const expected = lines.join('\n');
    if (text.plain !== expected) {
      cs.report(`${path}/plain`, `plain text does not match paragraphs (expected ${JSON.stringify(expected)})`);
    }
  }
}

export function checkThemeColors(cs: CheckState) {
  cs.issues.push(...cs.themeIssues);
}
