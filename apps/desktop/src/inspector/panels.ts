// The panels the inspector frame shows; each later panel takes its place here.
import { shallowReactive, type Component } from 'vue';

import { LayerProperties, ObjectProperties, SlideProperties, StatesTab } from '../editor/deferred-parts';
// The slide panels' sheet keeps the place it had when they were loaded with the window.
import '../styles/insert-and-questions.css';

export const inspectorPanels = shallowReactive<{
  object?: Component;
  layer?: Component;
  slide?: Component;
  states?: Component;
  course?: Component;
  variables?: Component;
}>({ object: ObjectProperties, slide: SlideProperties, layer: LayerProperties, states: StatesTab });
