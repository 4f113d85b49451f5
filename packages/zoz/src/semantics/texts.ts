// Texts and theme colours.
import { CHOICE_LISTS, type CheckState, has, isObj, list, type TextInfo } from './state';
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
  for (const info of cs.texts) checkText(cs, info);
}

/** A formatted text's paragraph styles, and its plain text against its paragraphs. */
export function checkText(cs: CheckState, { text, base, suffix }: TextInfo) {
  const paragraphs = text.paragraphs;
  if (!Array.isArray(paragraphs)) return;
  const path = suffix === undefined ? base : `${base}/${suffix}`;
  // Built as one string, as mapping and joining would build it: holes read as empty lines.
  let expected = '';
  for (let i = 0; i < paragraphs.length; i++) {
    if (i > 0) expected += '\n';
    if (!(i in paragraphs)) continue;
    const para = paragraphs[i];
    const styleId = para.styleId;
    if (typeof styleId === 'string') cs.exists(cs.textStyles, 'text style', styleId, `${path}/paragraphs/${i}/styleId`);
    const runs = list(para.runs);
    for (let j = 0; j < runs.length; j++) {
      if (!(j in runs)) continue;
      const r = runs[j];
      expected += has(r, 'variableId') ? `{{${r.variableId}}}` : String(r.text ?? '');
    }
  }
  if (text.plain !== expected) {
    cs.report(`${path}/plain`, `plain text does not match paragraphs (expected ${JSON.stringify(expected)})`);
  }
}

export function checkThemeColors(cs: CheckState) {
  cs.issues.push(...cs.themeIssues);
}
