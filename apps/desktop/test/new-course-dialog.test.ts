import { flushPromises, mount } from '@vue/test-utils';
import { beforeAll, describe, expect, it } from 'vitest';

import NewCourseDialog from '../src/components/NewCourseDialog.vue';

beforeAll(() => {
  HTMLDialogElement.prototype.showModal ??= function (this: HTMLDialogElement) {
    this.setAttribute('open', '');
  };
});

async function opened() {
  const w = mount(NewCourseDialog, { props: { open: false }, attachTo: document.body });
  await w.setProps({ open: true });
  await flushPromises();
  return w;
}
const create = (w: Awaited<ReturnType<typeof opened>>) => w.find('[data-answer="create"]');

describe('new course dialog', () => {
  it('opens with the defaults, its texts and the title selected; Enter confirms the request', async () => {
    const w = await opened();
    const title = w.find<HTMLInputElement>('input[name="title"]');
    expect(title.element.value).toBe('Untitled Course');
    expect(document.activeElement).toBe(title.element);
    expect(w.text()).toContain('Fixed slides (place objects anywhere)');
    expect(w.text()).toContain('Each slide has a set size.');
    expect(w.find('[aria-label="Close new course dialog"]').exists()).toBe(true);
    await w.find('input[value="flow"]').setValue(true);
    expect(w.text()).toContain('Content stacks from top to bottom and scrolls');
    await title.setValue('  Fire drill ');
    await title.trigger('keydown', { key: 'Enter' });
    expect(w.emitted('confirm')).toEqual([[{ title: 'Fire drill', layoutModel: 'flow', slideSize: '16:9' }]]);
    w.unmount();
  });

  it.each([
    ['blank title', { title: '   ' }, undefined],
    ['zero width', { width: '0' }, 'Enter a positive canvas width in pixels.'],
    ['empty height', { height: '' }, 'Enter a positive canvas height in pixels.'],
    ['custom 800 × 600', { width: '800', height: '600' }, undefined],
  ])('custom size and title: %s', async (name, fields, message) => {
    const w = await opened();
    await w.find('input[value="custom"]').setValue(true);
    for (const [field, value] of Object.entries(fields)) await w.find(`input[name="${field}"]`).setValue(value);
    const alert = w.find('[role="alert"]');
    expect(alert.exists() ? alert.text() : undefined).toBe(message);
    const enabled = name === 'custom 800 × 600';
    expect(create(w).attributes('disabled')).toBe(enabled ? undefined : '');
    await w.find('form').trigger('submit');
    expect(w.emitted('confirm')).toEqual(
      enabled
        ? [[{ title: 'Untitled Course', layoutModel: 'fixed', slideSize: 'custom', width: 800, height: 600 }]]
        : undefined,
    );
    w.unmount();
  });

  it('Enter while an input method is composing does nothing; Escape cancels', async () => {
    const w = await opened();
    const title = w.find('input[name="title"]');
    await title.trigger('compositionstart');
    expect(create(w).attributes('disabled')).toBe('');
    await title.trigger('keydown', { key: 'Enter', isComposing: true });
    expect(w.emitted('confirm')).toBeUndefined();
    await title.trigger('compositionend');
    expect(create(w).attributes('disabled')).toBeUndefined();
    await w.find('dialog').trigger('cancel');
    expect(w.emitted('cancel')).toHaveLength(1);
    w.unmount();
  });

  it('each opening resets the fields', async () => {
    const w = await opened();
    await w.find('input[name="title"]').setValue('Changed');
    await w.find('input[value="4:3"]').setValue(true);
    await w.setProps({ open: false });
    await w.setProps({ open: true });
    await flushPromises();
    expect(w.find<HTMLInputElement>('input[name="title"]').element.value).toBe('Untitled Course');
    expect(w.find<HTMLInputElement>('input[value="16:9"]').element.checked).toBe(true);
    w.unmount();
  });
});
