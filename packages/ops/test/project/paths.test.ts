import { describe, expect, it } from 'vitest';
import {
  courseNameProblem,
  folderNameFromTitle,
  isCourseFileName,
  normalizeProjectPath,
  projectFolderOf,
} from '../../src/project/paths';
import { UnsafeProjectPathError } from '../../src/project/errors';

describe('relative project paths', () => {
  it.each([
    ['a/./b', 'relative traversal segments ("." or "..") are not allowed'],
    ['a/../b', 'relative traversal segments ("." or "..") are not allowed'],
    ['a//b', 'empty path segments are not allowed'],
    ['/a', 'absolute paths are not allowed'],
    ['C:a', 'drive-letter paths are not allowed'],
    ['a\\b', 'backslashes are not allowed'],
    ['a\0b', 'null bytes are not allowed'],
    ['', 'path must not be empty'],
  ])('refuses %j', (path, reason) => {
    try {
      normalizeProjectPath(path);
      expect.unreachable();
    } catch (e) {
      expect(e).toBeInstanceOf(UnsafeProjectPathError);
      expect((e as Error).message).toBe(`Unsafe project path "${path}": ${reason}`);
    }
  });

  it('drops one trailing slash and allows the empty path only when asked', () => {
    expect(normalizeProjectPath('a/b/')).toBe('a/b');
    expect(normalizeProjectPath('', { allowEmpty: true })).toBe('');
    expect(() => normalizeProjectPath(42)).toThrow('path must be a string');
  });
});

describe('course names', () => {
  it.each([
    ['', 'Choose a name for the course.'],
    ['..', 'Choose a name for the course.'],
    [' Intro', 'A course name cannot start or end with spaces, or end with a period.'],
    ['Intro.', 'A course name cannot start or end with spaces, or end with a period.'],
    ['x'.repeat(121), 'Use a course name of 120 characters or fewer.'],
    ['a/b', 'Use a course name without slashes or these characters: < > : " | ? *.'],
    ['tab\there', 'Use a course name without slashes or these characters: < > : " | ? *.'],
    ['con.txt', 'Choose another course name; this name is reserved by Windows.'],
    ['LPT3', 'Choose another course name; this name is reserved by Windows.'],
    ['Safety basics', undefined],
  ])('%j', (name, message) => {
    expect(courseNameProblem(name)).toBe(message);
  });

  it('derives folder names from titles', () => {
    expect(folderNameFromTitle('Module 1: Safety')).toBe('Module 1 - Safety');
    expect(folderNameFromTitle('aux')).toBe('Untitled course');
    expect(folderNameFromTitle('What? Why*...  ')).toBe('What- Why-');
    expect(folderNameFromTitle('   ')).toBe('Untitled course');
  });
});

describe('course files and folders', () => {
  it.each([
    ['/home/a/Demo/Demo.pelmar', '/home/a/Demo'],
    ['/home/a/Demo/course.zoz.json', '/home/a/Demo'],
    ['/home/a/Demo/', '/home/a/Demo'],
    ['C:\\Demo.course', 'C:\\'],
    ['C:\\Courses\\Demo\\Demo.PELMAR', 'C:\\Courses\\Demo'],
    ['/Demo.pelmar', '/'],
    ['Demo.pelmar', '.'],
  ])('project folder of %j', (path, folder) => {
    expect(projectFolderOf(path)).toBe(folder);
  });

  it('needs a name before the extension', () => {
    expect(isCourseFileName('.pelmar')).toBe(false);
    expect(isCourseFileName('a.Course')).toBe(true);
  });
});
