import { describe, expect, it } from 'vitest';
import { checkProjectFolderName, projectNameFromFileName } from '../../src/project/folder-names';

describe('project folder names', () => {
  it.each([
    ['   ', 'Enter a project folder name.'],
    [' Course', 'The project folder name cannot start or end with spaces, or end with a period.'],
    ['Course.', 'The project folder name cannot start or end with spaces, or end with a period.'],
    ['a/b', 'Use a folder name without slashes or these characters: < > : " | ? *.'],
    ['a\u0085b', 'Use a folder name without slashes or these characters: < > : " | ? *.'],
    ['lpt9.txt', 'Choose another folder name; this name is reserved by Windows.'],
    ['x'.repeat(121), 'Use a project folder name of 120 characters or fewer.'],
    ['Fire safety (2)', null],
  ])('%j → %j', (name, message) => {
    expect(checkProjectFolderName(name)).toBe(message);
  });
  it.each([
    ['/home/a/Fire safety.STORY', 'Fire safety'],
    ['C:\\courses\\deck.pptx', 'deck'],
    ['/home/a/what? "now".zip', 'what- -now-'],
    ['/home/a/trailing dots...cptx', 'trailing dots'],
    ['/home/a/nul.zip', 'Imported course'],
    ['/home/a/.zip', 'Imported course'],
  ])('%s proposes %j', (path, name) => {
    expect(projectNameFromFileName(path)).toBe(name);
  });
});
