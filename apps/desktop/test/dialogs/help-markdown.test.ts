import { describe, expect, it } from 'vitest';

import { parseMarkdown, renderMarkdown } from '../../src/dialogs/help/markdown';

function html(source: string): string {
  const root = document.createElement('div');
  renderMarkdown(parseMarkdown(source), root);
  return root.innerHTML;
}

describe('help Markdown', () => {
  it.each([
    ['a heading and a paragraph joined with spaces', '## Start\nOne\ntwo', '<h2>Start</h2><p>One two</p>'],
    ['a rule', 'a\n\n* * *\n\nb', '<p>a</p><hr><p>b</p>'],
    ['a list switching kind starts a new list', '- a\n- b\n1. c', '<ul><li>a</li><li>b</li></ul><ol><li>c</li></ol>'],
    [
      'nesting and a continuation line',
      '- a\n  more\n  - b\n- c',
      '<ul><li>a more<ul><li>b</li></ul></li><li>c</li></ul>',
    ],
    ['a tab counts as two spaces', '- a\n\t- b', '<ul><li>a<ul><li>b</li></ul></li></ul>'],
    [
      'a fence with its indentation removed',
      '```ts\n    if (x)\n      y();\n```',
      '<pre><code>if (x)\n  y();</code></pre>',
    ],
    ['an unclosed fence keeps the rest as code', '~~~\n<b>x</b>', '<pre><code>&lt;b&gt;x&lt;/b&gt;</code></pre>'],
    [
      'a table with a code cell holding a pipe',
      '| Key | Does |\n|:--|--:|\n| `a|b` | **bold** |',
      '<table><thead><tr><th>Key</th><th>Does</th></tr></thead><tbody><tr><td><code>a|b</code></td><td><strong>bold</strong></td></tr></tbody></table>',
    ],
    ['a table without its separator is a paragraph', '| a |\n| b |', '<p>| a | | b |</p>'],
    [
      'a web link shows its address as text',
      'See [guide](https://example.org/g).',
      '<p>See guide (https://example.org/g).</p>',
    ],
    [
      'mailto, javascript and relative links are text only',
      '[m](mailto:a@b) [j](javascript:alert(1)) [r](../x)',
      '<p>m j) r</p>',
    ],
    ['emphasis opens only after a space', 'a *b* c*d*', '<p>a <em>b</em> c*d*</p>'],
    [
      'markup stays text',
      '<script>alert(1)</script> <img src=x onerror=alert(1)>',
      '<p>&lt;script&gt;alert(1)&lt;/script&gt; &lt;img src=x onerror=alert(1)&gt;</p>',
    ],
  ])('%s', (_, source, out) => {
    expect(html(source)).toBe(out);
  });

  it('nothing rendered is clickable', () => {
    const root = document.createElement('div');
    renderMarkdown(parseMarkdown('[x](https://a.example) <a href="https://b.example">y</a>'), root);
    expect(root.querySelectorAll('a, script, img, [onerror]')).toHaveLength(0);
  });
});
