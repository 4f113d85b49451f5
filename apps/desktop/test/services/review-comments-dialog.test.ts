import { flushPromises, mount } from '@vue/test-utils';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { groupCommentsBySlide } from '../../src/services/review/group-comments';
import ReviewCommentsDialog from '../../src/services/review/ReviewCommentsDialog.vue';
import { setActiveReviewClient } from '../../src/services/review/native-review-fetch';
import { createReviewClient, memoryKeyStore, type ReviewClient } from '../../src/services/review/review-client';
import { normalizeComment, type ReviewComment } from '../../src/services/review/review-comment';
import { resetReviewCommentsStateForTests } from '../../src/services/review/review-comments-state';

const c = (raw: Record<string, unknown>) => normalizeComment({ id: 'x', ...raw })!;
const slides = [
  { id: 's1', title: 'Welcome', objects: [{ id: 'o1', name: 'Start button' }, { id: 'o2' }] },
  { id: 's2', title: '  Safety Rules ' },
  { id: 's3', objects: [{ id: 'o3', name: ' Hazard ' }] },
];

describe('groupCommentsBySlide', () => {
  it('finds the slide by id, title, then position, and labels objects', () => {
    const groups = groupCommentsBySlide(
      [
        c({ id: 'a', slide: 3 }),
        c({ id: 'b', slide: 'safety rules' }),
        c({ id: 'c', slide: 's1', object_id: 'start button' }),
        c({ id: 'd', slide: 's1', object_id: 'o2' }),
        c({ id: 'e', slide: 's1', object_id: 'missing' }),
        c({ id: 'f', slide: '03' }),
        c({ id: 'g', slide: '9' }),
        c({ id: 'h', object_id: 'o1' }),
        c({ id: 'i', slide: 's3', object_id: 'HAZARD' }),
      ],
      slides,
    );
    expect(groups.map((g) => [g.groupKey, g.slideId, g.heading, g.comments.map((x) => x.id)])).toEqual([
      ['s1', 's1', 'Welcome (s1)', ['c', 'd', 'e']],
      ['s2', 's2', 'Safety Rules (s2)', ['b']],
      ['s3', 's3', 's3', ['a', 'i']],
      ['other', undefined, 'Other', ['f', 'g', 'h']],
    ]);
    expect(groups[0]!.comments.map((x) => x.objectLabel)).toEqual(['Start button (o1)', 'o2', 'missing']);
    expect(groups[2]!.comments[1]!.objectLabel).toBe('Hazard (o3)');
    expect(groups[3]!.comments[2]!.objectLabel).toBe('o1');
    expect(groupCommentsBySlide([], slides)).toEqual([]);
  });
});

/** A client whose calls are recorded and answered from lists. */
function scriptedClient(comments: ReviewComment[]) {
  const calls: string[] = [];
  let stored = false;
  const base = createReviewClient({ baseUrl: '', credentialStore: memoryKeyStore() });
  const client: ReviewClient = {
    ...base,
    keyStorage: 'system',
    hasStoredKey: async () => stored,
    saveKey: async (k) => {
      calls.push(`save ${k}`);
      stored = true;
    },
    fetchComments: async (id) => {
      calls.push(`fetch ${id}`);
      return comments;
    },
    markCommentDone: async (id, commentId) => {
      calls.push(`done ${id} ${commentId}`);
      return { ...comments.find((x) => x.id === commentId)!, status: 'Complete' };
    },
    replyToComment: async (id, commentId, text) => {
      calls.push(`reply ${id} ${commentId} ${text}`);
      return { id: 'r1', body: text, authorName: 'Me', createdAt: '' };
    },
  };
  return { client, calls };
}

describe('ReviewCommentsDialog', () => {
  beforeEach(() => resetReviewCommentsStateForTests());
  afterEach(() => setActiveReviewClient(createReviewClient({ baseUrl: '', credentialStore: memoryKeyStore() })));

  it('saves a typed key, fetches with the course id, marks done and replies', async () => {
    const comments = [
      c({
        id: 'm1',
        slide: 1,
        title: '<b>bold</b>',
        body: '<script>x()</script>',
        user: { name: 'Ana' },
        approved: false,
        tags: ['a', 'b'],
      }),
      c({ id: 'm2', slide: 'nowhere', status: 'Complete' }),
    ];
    const { client, calls } = scriptedClient(comments);
    setActiveReviewClient(client);
    const w = mount(ReviewCommentsDialog, {
      props: { open: true, doc: { id: 'course-7', slides }, initialCourseId: '' },
      attachTo: document.body,
    });
    await flushPromises();
    expect(w.find('[data-kvw-key]').exists()).toBe(true);
    expect(w.text()).toContain(
      "Kept in your computer's credential store. Nothing is sent until you press Fetch comments.",
    );
    await w.find('[data-kvw-key]').setValue(' key-1 ');
    await w.find('form').trigger('submit');
    await flushPromises();
    expect(calls).toEqual(['save  key-1 ', 'fetch course-7']);
    expect((w.find('[data-kvw-course-id]').element as HTMLInputElement).value).toBe('course-7');
    expect(w.find('[data-kvw-key]').exists()).toBe(false);
    expect(w.find('[data-kvw-status]').text()).toBe('2 comments, 1 still open.');
    const item = w.find('[data-kvw-comment="m1"]');
    expect(item.find('.dm-review-comments-meta').text()).toBe('Ana — New · Not approved · a, b');
    expect(item.html()).toContain('&lt;script&gt;x()&lt;/script&gt;');
    expect(item.find('script').exists()).toBe(false);
    expect(w.find('[data-kvw-group="other"] h3').text()).toBe('Other');
    expect(w.find('[data-kvw-comment="m2"] [data-kvw-mark-done]').exists()).toBe(false);
    await item.find('[data-kvw-mark-done]').trigger('click');
    await flushPromises();
    expect(calls.at(-1)).toBe('done course-7 m1');
    expect(w.find('[data-kvw-comment="m1"] [data-kvw-mark-done]').exists()).toBe(false);
    expect(w.find('[data-kvw-status]').text()).toBe('2 comments, 0 still open.');
    await w.find('[data-kvw-comment="m1"] [data-kvw-reply]').trigger('click');
    expect(w.find('[data-kvw-send-reply]').attributes('disabled')).toBeDefined();
    await w.find('[data-kvw-reply-text]').setValue('Fixed it');
    await w.find('.dm-review-comments-reply').trigger('submit');
    await flushPromises();
    expect(calls.at(-1)).toBe('reply course-7 m1 Fixed it');
    expect(w.find('[data-kvw-comment="m1"] .dm-review-comments-replies').attributes('aria-label')).toBe(
      'Replies to Ana',
    );
    expect(w.find('[data-kvw-comment="m1"] .dm-review-comments-replies').text()).toBe('Me: Fixed it');
    expect(w.find('[data-kvw-reply-text]').exists()).toBe(false);
    w.unmount();
  });

  it('asks for a course id, keeps the last one, and shows one open comment in the plural', async () => {
    const { client } = scriptedClient([c({ id: 'm1' })]);
    setActiveReviewClient(client);
    const w = mount(ReviewCommentsDialog, { props: { open: true, doc: null }, attachTo: document.body });
    await flushPromises();
    await w.find('form').trigger('submit');
    await flushPromises();
    expect(w.find('[role="alert"]').text()).toBe('Enter a Kestrova course ID to fetch comments.');
    await w.setProps({ open: false });
    await w.setProps({ open: true, initialCourseId: ' c-9 ' });
    await flushPromises();
    expect((w.find('[data-kvw-course-id]').element as HTMLInputElement).value).toBe('c-9');
    expect(w.find('[role="alert"]').exists()).toBe(false);
    await w.setProps({ open: false, initialCourseId: '' });
    await w.setProps({ open: true });
    await flushPromises();
    expect((w.find('[data-kvw-course-id]').element as HTMLInputElement).value).toBe('c-9');
    await w.find('form').trigger('submit');
    await flushPromises();
    expect(w.find('[data-kvw-status]').text()).toBe('1 comments, 1 still open.');
    w.unmount();
  });

  it('cannot be closed while fetching, and shows the client error', async () => {
    let release: (v: ReviewComment[]) => void = () => undefined;
    const { client } = scriptedClient([]);
    client.fetchComments = () => new Promise((r) => (release = r));
    setActiveReviewClient(client);
    const w = mount(ReviewCommentsDialog, {
      props: { open: true, doc: { id: 'c1', slides: [] } },
      attachTo: document.body,
    });
    await flushPromises();
    await w.find('form').trigger('submit');
    await flushPromises();
    expect(w.find('[data-kvw-fetch]').text()).toBe('Fetching comments…');
    const dialog = w.find('dialog');
    await dialog.trigger('cancel');
    await w.find('[data-kvw-close]').trigger('click');
    expect(w.emitted('close')).toBeUndefined();
    release([]);
    await flushPromises();
    expect(w.find('[data-kvw-status]').text()).toBe('No comments yet.');
    await dialog.trigger('cancel');
    expect(w.emitted('close')).toHaveLength(1);
    client.fetchComments = async () => {
      throw new Error('Kestrova rejected the API key. Check your key and try again.');
    };
    await w.find('form').trigger('submit');
    await flushPromises();
    expect(w.find('[role="alert"]').text()).toBe('Kestrova rejected the API key. Check your key and try again.');
    w.unmount();
  });
});
