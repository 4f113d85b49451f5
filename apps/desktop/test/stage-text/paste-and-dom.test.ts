import { describe, expect, it } from 'vitest';

import {
  carryCaret,
  displayOf,
  drawDraft,
  fillElement,
  offsetOf,
  placeCaret,
  readElement,
  selectionOffsets,
  TOKEN_MISMATCH,
} from '../../src/stage/text/draft-dom';
import { MAX_TEXT_LENGTH, PASTE_NO_TEXT, PASTE_TOO_LONG, pastedText, textFromHtml } from '../../src/stage/text/paste';
import type { CourseVariable } from '../../src/stage/text/variables';

describe('pasting', () => {
  it('prefers the plain text and normalises its line breaks', () => {
    expect(pastedText({ text: 'a\r\nb\rc', html: '<b>other</b>' })).toEqual({ text: 'a\nb\nc' });
  });

  it('takes foreign HTML as text: scripts, styles and images dropped, blocks and breaks become line breaks', () => {
    const html =
      '<html><head><style>p{color:red}</style><script>alert(1)</script></head><body><p>One <b>two</b></p><div>Three<br>Four</div><img src="x" onerror="alert(2)"><p></p><p></p><p>Five</p><script>steal()</script></body></html>';
    expect(textFromHtml(html)).toBe('One two\nThree\nFour\n\nFive');
    expect(pastedText({ html })).toEqual({ text: 'One two\nThree\nFour\n\nFive' });
  });

  it('refuses an image-only clipboard and text over the limit', () => {
    expect(pastedText({ html: '<img src="data:image/png;base64,AAAA">', hasFiles: true })).toEqual({
      problem: PASTE_NO_TEXT,
    });
    expect(pastedText({ text: 'x'.repeat(1_048_576) })).toEqual({ problem: PASTE_TOO_LONG });
    expect(pastedText({ text: 'x'.repeat(MAX_TEXT_LENGTH) })).toEqual({ text: 'x'.repeat(MAX_TEXT_LENGTH) });
  });
});

const variables: CourseVariable[] = [
  { id: 'v1', name: 'Breaks' },
  { id: 'v2', name: 'Score' },
  { id: 'v3', name: 'Score' },
];
const text = {
  plain: 'You planned {{v1}} breaks\nScore {{v2}}',
  paragraphs: [
    {
      runs: [
        { text: 'You ' },
        { text: 'planned', style: { bold: true } },
        { text: ' ' },
        { variableId: 'v1' },
        { text: ' breaks' },
      ],
    },
    { runs: [{ text: 'Score ' }, { variableId: 'v2' }] },
  ],
};
const tokens = ['%Breaks%', '{{v2}}'];

function box() {
  const el = document.createElement('div');
  document.body.replaceChildren(el);
  fillElement(el, drawDraft(document, text), text, variables);
  return el;
}

describe('the drawn draft', () => {
  it('reads back what it drew, chips as their tokens', () => {
    const el = box();
    expect(readElement(el, tokens)).toEqual({ display: 'You planned %Breaks% breaks\nScore {{v2}}', chips: [0, 1] });
    expect(displayOf(text, variables)).toBe('You planned %Breaks% breaks\nScore {{v2}}');
    const chips = el.querySelectorAll('.dm-variable-chip');
    expect(chips[0]!.getAttribute('aria-label')).toBe('variable Breaks');
    expect(chips[0]!.getAttribute('title')).toBe('Variable Breaks');
    expect(chips[1]!.getAttribute('title')).toBe('Variable (its name is shared, so it shows its id)');
    expect(chips[0]!.getAttribute('contenteditable')).toBe('false');
  });

  it('marks a missing variable and refuses a chip that no longer matches its source', () => {
    const missing = { plain: '{{gone}}', paragraphs: [{ runs: [{ variableId: 'gone' }] }] };
    const el = document.createElement('div');
    fillElement(el, drawDraft(document, missing), missing, variables);
    expect(el.querySelector('.dm-variable-chip')!.getAttribute('aria-label')).toBe('missing variable {{gone}}');
    expect(el.querySelector('.dm-variable-chip')!.getAttribute('title')).toBe('A variable that is not in this course');
    const twice = box();
    twice.firstElementChild!.append(twice.querySelector('.dm-variable-chip')!.cloneNode(true));
    expect(() => readElement(twice, tokens)).toThrow(TOKEN_MISMATCH);
  });

  it('counts typed line breaks, breaks and blocks the way the author sees them', () => {
    const el = document.createElement('div');
    el.innerHTML =
      '<div class="dm-paragraph"><span>a</span></div><div class="dm-paragraph"><br></div><div class="dm-paragraph">b<br>c</div>x\ny';
    expect(readElement(el, []).display).toBe('a\n\nb\nc\nx\ny');
  });

  it('maps caret offsets both ways across chips and paragraphs', () => {
    const el = box();
    for (const at of [0, 4, 12, 20, 27, 28, 34, 40]) {
      placeCaret(el, tokens, at);
      expect(selectionOffsets(el, tokens)).toEqual({ start: at, end: at });
    }
    const second = el.children[1]!;
    expect(offsetOf(el, tokens, second, 0)).toBe(28);
  });

  it('carries the caret over a change by its common prefix and suffix', () => {
    expect(carryCaret('Hello', 'Hello!', 5)).toBe(5);
    expect(carryCaret('abXcd', 'abcd', 3)).toBe(2);
    expect(carryCaret('abcdef', 'abZZef', 5)).toBe(5);
    expect(carryCaret('abc', 'xabc', 3)).toBe(4);
  });
});
