// SPDX-License-Identifier: MIT
#pragma once

// Something the description loader tells when the whole window is built and
// every reference between components is set.
class TComponent
{
public:
    virtual ~TComponent() = default;
    virtual void Loaded() { }
};
