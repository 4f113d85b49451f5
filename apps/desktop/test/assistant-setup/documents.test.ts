// The workspace documents: heading shifts, workflow files, and every tool name the documents and
// the guide mention being a tool this build serves.
import { describe, expect, it } from 'vitest';

import { parseSkill, shiftHeadings } from '../../src/assistant-setup/documents/markdown-tools';
import {
  GENERATED_NOTICE,
  agentInstructions,
  workspaceBaseName,
  workspaceReadme,
} from '../../src/assistant-setup/documents/workspace-documents';
import {
  AGENT_GUIDE,
  WORKSPACE_SKILLS,
  WORKSPACE_TOOLS,
  workspaceDocumentSources,
} from '../../src/assistant-setup/documents/sources';
import connecting from '../../src/assistant-setup/documents/connecting-your-ai-assistant.md?raw';

const input = {
  workspaceDir: '/home/you/Documents/Pelmar AI Workspace/',
  projectsFolder: '/home/you/Documents/Pelmar',
  launch: { command: '/opt/Pelmar/pelmar-mcp', args: [], source: 'installed' as const },
  ...workspaceDocumentSources(),
};

describe('shiftHeadings', () => {
  it('deepens headings outside fences only, up to level six', () => {
    const cases: Array<[string, number, string]> = [
      ['# Title', 2, '### Title'],
      ['##### Five', 2, '###### Five'],
      ['###### Six', 2, '###### Six'],
      ['####### Seven is not a heading', 1, '####### Seven is not a heading'],
      ['#hashtag', 1, '#hashtag'],
      ['  # indented', 1, '  # indented'],
      ['```sh\n# a comment\n```\n# After', 3, '```sh\n# a comment\n```\n#### After'],
      ['  ~~~\n## inside\n~~~\n## out', 1, '  ~~~\n## inside\n~~~\n### out'],
      ['#\tTabbed', 1, '##\tTabbed'],
    ];
    for (const [text, levels, out] of cases) expect(shiftHeadings(text, levels), text).toBe(out);
  });
});

describe('parseSkill', () => {
  it('reads the description and body after front matter, and treats other text as body', () => {
    const cases: Array<[string, { description: string; body: string }]> = [
      ['---\nname: x\ndescription:  Do it. \n---\n\n# T\n1. a\n', { description: 'Do it.', body: '# T\n1. a' }],
      ['---\r\nname: x\r\ndescription: CRLF\r\n---\r\n# T\r\n', { description: 'CRLF', body: '# T' }],
      ['---\nname: x\n---\n# T', { description: '', body: '# T' }],
      ['# No front matter\n1. a', { description: '', body: '# No front matter\n1. a' }],
      ['---\nname: never closed\n# T', { description: '', body: '---\nname: never closed\n# T' }],
    ];
    for (const [text, want] of cases) expect(parseSkill(text)).toEqual(want);
  });
});

describe('the workspace documents', () => {
  it('builds AGENTS.md and CLAUDE.md alike but for their names, with the four workflows and the guide', () => {
    const agents = agentInstructions(input, 'AGENTS.md');
    const claude = agentInstructions(input, 'CLAUDE.md');
    expect(agents.split('\n')[0]).toBe(`<!-- ${GENERATED_NOTICE} -->`);
    expect(agents.replace('(AGENTS.md)', '(CLAUDE.md)')).toBe(claude);
    expect(WORKSPACE_SKILLS.map((s) => s.name)).toEqual([
      'add-images',
      'add-lesson',
      'build-interaction',
      'check-before-publishing',
    ]);
    for (const s of WORKSPACE_SKILLS) {
      expect(agents).toContain(`### Workflow: ${s.name}\n\nWhen to use: ${parseSkill(s.text).description}\n\n#### `);
    }
    expect(agents).toContain('## Pelmar Agent Guide');
    expect(agents).toContain('### Pelmar Agent Guide'); // the guide's own title, shifted
    expect(agents).toContain('#### 9. Worked examples');
    expect(agents).toContain('This folder is the Pelmar AI Workspace workspace (AGENTS.md).');
  });

  it('names the folder, the program and its arguments in the read-me', () => {
    const readme = workspaceReadme(input);
    expect(readme.split('\n').slice(0, 2)).toEqual([`<!-- ${GENERATED_NOTICE} -->`, '# Pelmar AI Workspace']);
    expect(readme).toContain('- Program: /opt/Pelmar/pelmar-mcp');
    expect(readme).toContain('- Arguments: --root /home/you/Documents/Pelmar');
    for (const h of [
      '## ChatGPT',
      '## Claude',
      '## Other AI apps',
      '## The connection',
      '## What the assistant can and cannot do',
    ])
      expect(readme).toContain(`\n${h}\n`);
    expect(workspaceBaseName('C:\\Users\\you\\Documents\\Pelmar AI Workspace\\')).toBe('Pelmar AI Workspace');
    expect(workspaceBaseName('/')).toBe('Pelmar AI Workspace');
  });

  it('mentions in backquotes only tools this build serves', () => {
    const served = new Set(WORKSPACE_TOOLS.map((t) => t.name));
    // Result fields the guide names in backquotes too; they are not tools.
    const resultFields = new Set(['problems', 'code']);
    const texts = {
      guide: AGENT_GUIDE,
      readme: workspaceReadme(input),
      agents: agentInstructions(input, 'AGENTS.md'),
      ...Object.fromEntries(WORKSPACE_SKILLS.map((s) => [s.name, s.text])),
    };
    for (const [name, text] of Object.entries(texts)) {
      const named = [...text.matchAll(/`([a-z][a-z0-9_]*)`/g)].map((m) => m[1]!);
      const unknown = named.filter((n) => !served.has(n) && !resultFields.has(n));
      expect(unknown, name).toEqual([]);
    }
  });

  it('has the user document with its sections', () => {
    for (const h of [
      '## If you connected before the name changed',
      '## Claude Desktop',
      '## Claude Code',
      '## ChatGPT desktop',
      '## Codex CLI',
      '## Cursor',
      '## VS Code with GitHub Copilot',
      '## Watch changes as they happen',
      '## Variable names your assistant will use',
      '## What you should see',
      '## What is not supported yet',
    ])
      expect(connecting).toContain(`\n${h}\n`);
    expect(connecting.startsWith('# Connecting your AI assistant\n')).toBe(true);
  });
});
