// Whether the inspector section around a part is open: long lists inside a closed section are not
// built, so a slide of hundreds of objects costs nothing there until the author opens it.
import { inject, provide, ref, type InjectionKey, type Ref } from 'vue';

const SECTION_SHOWN: InjectionKey<Readonly<Ref<boolean>>> = Symbol('inspector-section-shown');

export function provideSectionShown(open: Readonly<Ref<boolean>>): void {
  provide(SECTION_SHOWN, open);
}

/** True outside any section. */
export function useSectionShown(): Readonly<Ref<boolean>> {
  return inject(SECTION_SHOWN, ref(true));
}
