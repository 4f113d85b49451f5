// "Find a setting" on its own lists the course settings sections: nothing else the search needs has
// to load first for their rows to be in the registry.
import { mount } from '@vue/test-utils';
import { expect, it } from 'vitest';

import FindSetting from '../../src/inspector/FindSetting.vue';

it.each([
  ['player', 'Player & appearance'],
  ['completion', 'Completion & reporting'],
])('finds the course section for %j', async (query, label) => {
  const wrapper = mount(FindSetting, { props: { scope: 'course', message: '' }, attachTo: document.body });
  await wrapper.find('[data-find-setting] button').trigger('click');
  await wrapper.find('input[role="combobox"]').setValue(query);
  const options = wrapper.findAll('[role="option"]').map((o) => o.text());
  expect(options.some((text) => text.includes(label) && text.includes('Course settings'))).toBe(true);
  wrapper.unmount();
});
