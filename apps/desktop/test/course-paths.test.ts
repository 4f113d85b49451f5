import { beforeEach, describe, expect, it, vi } from 'vitest';

const host = vi.hoisted(() => ({
  calls: [] as Array<[string, unknown]>,
  replies: new Map<string, unknown>(),
  chosen: undefined as string | null | undefined,
}));

vi.mock('../src/native', () => ({
  invoke: async (command: string, args?: unknown) => {
    host.calls.push([command, args]);
    const reply = host.replies.get(command);
    if (reply instanceof Error) throw reply.message;
    return reply;
  },
  dialog: {
    open: async (options: unknown) => {
      host.calls.push(['dialog.open', options]);
      return host.chosen;
    },
    save: async (options: unknown) => {
      host.calls.push(['dialog.save', options]);
      return host.chosen;
    },
  },
  fs: {},
}));

import {
  DROP_GUIDE,
  LAST_COURSE_PARENT_KEY,
  classifyDroppedPaths,
  createCourseFolder,
  RECENT_MISSING,
  RECENT_NOT_REMEMBERED,
  openCourseDialog,
  reopenRecentCourse,
  takePendingStartupCourse,
  usableCourseParent,
} from '../src/project/course-paths';

function storage(initial: Record<string, string> = {}) {
  const map = new Map(Object.entries(initial));
  return {
    getItem: (k: string) => map.get(k) ?? null,
    setItem: (k: string, v: string) => void map.set(k, v),
    removeItem: (k: string) => void map.delete(k),
    map,
  };
}

beforeEach(() => {
  host.calls.length = 0;
  host.replies.clear();
  host.chosen = undefined;
});

describe('course path clients', () => {
  it('Open course starts in the default location, authorises the chosen file and remembers its parent', async () => {
    const s = storage();
    host.replies.set('course_default_location', '/home/ann/Documents/Pelmar');
    host.replies.set('authorize_course_path', {
      projectDir: '/home/ann/Courses/Safety',
      courseFile: '/home/ann/Courses/Safety/Safety.pelmar',
    });
    host.chosen = '/home/ann/Courses/Safety/Safety.pelmar';
    expect(await openCourseDialog(s)).toEqual({
      projectDir: '/home/ann/Courses/Safety',
      courseFile: '/home/ann/Courses/Safety/Safety.pelmar',
    });
    expect(host.calls[1]).toEqual([
      'dialog.open',
      {
        title: 'Open course',
        multiple: false,
        directory: false,
        filters: [
          { name: 'Pelmar course', extensions: ['pelmar', 'course'] },
          { name: 'Older Pelmar project (course.zoz.json)', extensions: ['json'] },
        ],
        defaultPath: '/home/ann/Documents/Pelmar',
      },
    ]);
    expect(host.calls[2]).toEqual(['authorize_course_path', { path: '/home/ann/Courses/Safety/Safety.pelmar' }]);
    expect(s.map.get(LAST_COURSE_PARENT_KEY)).toBe('/home/ann/Courses');

    // The next dialog starts there; a cancelled one authorises nothing.
    host.calls.length = 0;
    host.chosen = null;
    expect(await openCourseDialog(s)).toBeUndefined();
    expect(host.calls.map((c) => c[0])).toEqual(['dialog.open']);
    expect((host.calls[0]![1] as { defaultPath: string }).defaultPath).toBe('/home/ann/Courses');
  });

  it('Save of a course without a folder offers "<title>.pelmar" and tells where the host put it', async () => {
    const s = storage({ [LAST_COURSE_PARENT_KEY]: '/work' });
    host.chosen = '/work/Fire drill.pelmar';
    host.replies.set('create_course_folder', { parentDir: '/work', name: 'Fire drill (2)', renamedFrom: 'Fire drill' });
    const made = await createCourseFolder('Fire drill', 'Save course', s);
    expect(host.calls[0]).toEqual([
      'dialog.save',
      {
        title: 'Save course',
        defaultPath: '/work/Fire drill.pelmar',
        filters: [{ name: 'Pelmar course', extensions: ['pelmar'] }],
      },
    ]);
    expect(host.calls[1]).toEqual(['create_course_folder', { chosenPath: '/work/Fire drill.pelmar' }]);
    expect(made).toEqual({
      path: '/work/Fire drill (2)',
      name: 'Fire drill (2)',
      notice: '"Fire drill" already exists there, so this course is named "Fire drill (2)".',
    });
  });

  it('the pending start-up course is opened only when the host names a folder', async () => {
    host.replies.set('take_pending_startup_course', null);
    expect(await takePendingStartupCourse()).toBeUndefined();
    host.replies.set('take_pending_startup_course', { projectDir: '/c/Safety' });
    expect(await takePendingStartupCourse()).toEqual({ projectDir: '/c/Safety' });
    host.replies.set('take_pending_startup_course', new Error('Choose an absolute local path.'));
    await expect(takePendingStartupCourse()).rejects.toBe('Choose an absolute local path.');
  });

  it('a recent course the host remembers opens with one click; otherwise the dialog follows the reason', async () => {
    const told: string[] = [];
    host.replies.set('reopen_recent_course', { kind: 'opened', projectDir: '/c/Safety' });
    expect(await reopenRecentCourse('/c/Safety', storage(), (t) => told.push(t))).toBe('/c/Safety');
    expect(host.calls.map((c) => c[0])).toEqual(['reopen_recent_course']);
    expect(told).toEqual([]);

    host.calls.length = 0;
    host.replies.set('reopen_recent_course', { kind: 'needsPicker', reason: 'notRemembered' });
    host.replies.set('authorize_course_path', { projectDir: '/c/Safety' });
    host.chosen = '/c/Safety/Safety.pelmar';
    expect(await reopenRecentCourse('/c/Safety', storage(), (t) => told.push(t))).toBe('/c/Safety');
    expect(told).toEqual([RECENT_NOT_REMEMBERED]);
    expect((host.calls[1]![1] as { defaultPath: string }).defaultPath).toBe('/c/Safety');

    host.replies.set('reopen_recent_course', { kind: 'needsPicker', reason: 'missing' });
    host.chosen = null;
    expect(await reopenRecentCourse('/c/Gone', storage(), (t) => told.push(t))).toBeUndefined();
    expect(told.at(-1)).toBe(RECENT_MISSING);
  });

  it.each([
    [['/c/Safety/Safety.pelmar'], { kind: 'open-course', name: 'Safety.pelmar' }],
    [['/c/Old.COURSE'], { kind: 'open-course', name: 'Old.COURSE' }],
    [['/c/deck.pptx'], { kind: 'import', name: 'deck.pptx' }],
    [['/c/a.pelmar', '/c/b.pelmar'], { kind: 'refuse', message: 'Drop one file at a time. Nothing was imported.' }],
    [['', 7], { kind: 'refuse', message: `That was not a file. ${DROP_GUIDE}` }],
    [
      ['/c/x.pelmarzip'],
      {
        kind: 'refuse',
        message: `x.pelmarzip is a course archive. Open it with File > Open course archive. ${DROP_GUIDE}`,
      },
    ],
    [['/c/.pelmar'], { kind: 'refuse', message: `.pelmar cannot be imported. ${DROP_GUIDE}` }],
    [['/c/Course folder/'], { kind: 'refuse', message: `Course folder cannot be imported. ${DROP_GUIDE}` }],
    [['/c/.story'], { kind: 'refuse', message: `.story cannot be imported. ${DROP_GUIDE}` }],
    [
      ['  ', '/c/Old.coursezip'],
      { kind: 'refuse', message: expect.stringContaining('Old.coursezip is a course archive.') },
    ],
    [['C:\\Courses\\Safety.STORY'], { kind: 'import', name: 'Safety.STORY' }],
    [['/c/Rise export.zip'], { kind: 'import', path: '/c/Rise export.zip', name: 'Rise export.zip' }],
    [['/c/notes.txt'], { kind: 'refuse', message: `notes.txt cannot be imported. ${DROP_GUIDE}` }],
  ])('a drop of %o', (paths, plan) => {
    expect(classifyDroppedPaths(paths)).toMatchObject(plan);
  });

  it.each([
    ['/home/ann', true],
    ['C:\\Courses', true],
    ['relative/folder', false],
    ['//server/share', false],
    ['/home/../etc', false],
    ['/home/a\u0007b', false],
    ['/' + 'a'.repeat(4096), false],
  ])('the remembered parent %s is usable: %s', (path, ok) => {
    expect(usableCourseParent(path)).toBe(ok);
  });
});
